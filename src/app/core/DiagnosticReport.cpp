#include "app/core/DiagnosticReport.h"

bool DiagnosticReport::isValidEmail(const QString& email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0) return false;
    const qsizetype dot = email.lastIndexOf(QLatin1Char('.'));
    return dot >= at + 2 && dot < email.size() - 1;
}

QString DiagnosticReport::compose(const Fields& f)
{
    QString text = QStringLiteral("Product:  ") + f.applicationName + QLatin1Char('\n');
    text += QStringLiteral("Version:  %1 (%2)\n").arg(f.version, f.buildVersion);
    text += QStringLiteral("Build ID:  %1\n").arg(f.buildID);
    if (!f.osVersion.isEmpty()) text += QStringLiteral("Operating system:  %1\n").arg(f.osVersion);
    text += QStringLiteral("User e-mail:  %1\n").arg(f.email);
    text += QStringLiteral("\n***** User description: *****\n") + f.description;
    text += QStringLiteral("\n\n***** System Information: *****\n") + f.systemProfile;
    return text;
}
