#include "ORNXCommon/ORNXStringUtilities.h"

#include <QStringDecoder>

#include "ORNXCommon/ORNXLog.h"

namespace {

// Characters legal in a URL that the legacy escaping leaves alone besides letters and digits.
constexpr char kLegalURLPunctuation[] = "-_.~!*'();:@&=+$,/?#[]";

bool isLegalURLByte(unsigned char byte)
{
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
        return true;
    for (const char* p = kLegalURLPunctuation; *p; ++p) {
        if (byte == static_cast<unsigned char>(*p)) return true;
    }
    return false;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

bool isSkippedByScanner(QChar c)
{
    return c.isSpace();
}

}  // namespace

bool ORNXStringUtilities::containsString(const QString& receiver, const QString& string, bool caseSensitive)
{
    if (string.isEmpty()) return false;
    return receiver.contains(string, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

std::optional<QString> ORNXStringUtilities::stringByReplacingOccurrencesOfStrings(
    const QString& receiver, const QStringList& targets, const QStringList& replacements)
{
    if (targets.isEmpty() || replacements.isEmpty() || targets.size() != replacements.size()) {
        ORNXLogClass("ORNXStringUtilities",
                     QStringLiteral("ERROR: The targets and replacements arrays lengths don't match"));
        return std::nullopt;
    }
    QString result = receiver;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (!targets[i].isEmpty()) result.replace(targets[i], replacements[i]);
    }
    return result;
}

std::optional<QString> ORNXStringUtilities::stringByURLDecoding(const QString& receiver)
{
    QByteArray bytes;
    bytes.reserve(receiver.size());
    const QByteArray utf8 = receiver.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        if (i + 2 >= utf8.size()) return std::nullopt;
        const int high = hexValue(QLatin1Char(utf8[i + 1]));
        const int low = hexValue(QLatin1Char(utf8[i + 2]));
        if (high < 0 || low < 0) return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

std::optional<QString> ORNXStringUtilities::stringByURLEncoding(const QString& receiver)
{
    const auto plain = stringByURLDecoding(receiver);
    if (!plain) return std::nullopt;
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : plain->toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (isLegalURLByte(byte)) {
            out.append(QLatin1Char(c));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(kHex[byte >> 4]));
            out.append(QLatin1Char(kHex[byte & 0xf]));
        }
    }
    return out;
}

QString ORNXStringUtilities::stringByXMLBracketsEncoding(const QString& receiver)
{
    QString out = receiver;
    return out.replace(QLatin1String("&"), QLatin1String("&amp;"));
}

QString ORNXStringUtilities::stringByXMLBracketsDecoding(const QString& receiver)
{
    QString out = receiver;
    return out.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

QString ORNXStringUtilities::stringByRemovingHTMLTags(const QString& string)
{
    if (string.isNull()) return QString();
    QString result = string;
    qsizetype pos = 0;
    while (pos < string.size()) {
        const qsizetype open = string.indexOf(QLatin1Char('<'), pos);
        if (open < 0) break;
        qsizetype close = string.indexOf(QLatin1Char('>'), open);
        if (close < 0) close = string.size();
        const QString tag = string.mid(open, close - open);
        result.replace(tag + QLatin1Char('>'), QStringLiteral(" "));
        pos = close;
    }
    return result.trimmed();
}

QString ORNXStringUtilities::stringByRemovingHTMLTags2(const QString& string)
{
    QString result;
    qsizetype pos = 0;
    const qsizetype length = string.size();
    auto skipBlanks = [&] {
        while (pos < length && isSkippedByScanner(string[pos])) ++pos;
    };
    for (;;) {
        skipBlanks();
        if (pos >= length) break;
        qsizetype open = string.indexOf(QLatin1Char('<'), pos);
        if (open < 0) open = length;
        const QString text = string.mid(pos, open - pos);
        pos = open;
        skipBlanks();
        if (pos < length) {
            const qsizetype close = string.indexOf(QLatin1Char('>'), pos);
            pos = close < 0 ? length : close + 1;
        }
        result += text;
        result += QLatin1Char(' ');
    }
    return result.trimmed();
}
