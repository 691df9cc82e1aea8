#include "support/LogLineCheck.h"

#include <QRegularExpression>
#include <QString>

#include "ORNXCommon/ORNXLogText.h"

namespace testing_support {

QStringList logLineProblems(const QByteArray& bytes)
{
    static const QRegularExpression entryStart(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QStringList problems;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f)
            problems
                << QStringLiteral("control byte 0x%1 at %2").arg(unsigned(c), 2, 16, QLatin1Char('0')).arg(i);
    }
    const QString text = QString::fromUtf8(bytes);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x80 && u <= 0x9f) || u == 0x2028 || u == 0x2029 || (u >= 0x202a && u <= 0x202e) ||
            (u >= 0x2066 && u <= 0x2069))
            problems << QStringLiteral("raw U+%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty() && i == lines.size() - 1) continue;  // after the last line feed
        if (!entryStart.match(line).hasMatch() &&
            !line.startsWith(QLatin1String(ORNXLogText::kContinuationMark)))
            problems << QStringLiteral("line %1 begins neither an entry nor a continuation: %2")
                            .arg(i + 1)
                            .arg(line.left(120));
    }
    return problems;
}

}  // namespace testing_support
