#include "ORNXCommon/ORNXVersionInfo.h"

#include <QFile>

#include "platform/Guarded.h"
#include "platform/Paths.h"

QString ORNXVersionInfo::revision()
{
    static orv::Guarded<QString> cached;
    return cached.with([](QString& text) {
        if (!text.isNull()) return text;
        QFile file(orv::Paths::bundle() + QStringLiteral("/RevisionNumber.txt"));
        if (!file.open(QIODevice::ReadOnly)) return QString();
        text = QString::fromUtf8(file.readAll());
        return text;
    });
}
