#include "ORNXCommon/ORNXLogText.h"

namespace {

enum class Form { Kept, Short, Byte, Unit };

Form formOf(char16_t c, ORNXLineBreaks lineBreaks)
{
    if (c == u'\t') return Form::Kept;
    if (c == u'\n') return lineBreaks == ORNXLineBreaks::Kept ? Form::Kept : Form::Short;
    if (c == u'\r') return Form::Short;
    if (c < 0x20 || c == 0x7f) return Form::Byte;
    if (c < 0x80) return Form::Kept;
    if (c <= 0x9f) return Form::Unit;  // C1 controls, U+0085 (next line) among them
    if (c == 0x2028 || c == 0x2029) return Form::Unit;
    if ((c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)) return Form::Unit;
    return Form::Kept;
}

void appendHex(QString& out, unsigned value, int digits)
{
    static const char16_t kDigits[] = u"0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += QChar(kDigits[(value >> shift) & 0xf]);
}

}  // namespace

QString ORNXLogEscaped(const QString& text, ORNXLineBreaks lineBreaks)
{
    qsizetype first = 0;
    while (first < text.size() && formOf(text[first].unicode(), lineBreaks) == Form::Kept) ++first;
    if (first == text.size()) return text;  // the common case: nothing to escape, nothing copied
    QString out = text.left(first);
    out.reserve(text.size() + 16);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (formOf(c, lineBreaks)) {
            case Form::Kept:
                out += QChar(c);
                break;
            case Form::Short:
                out += c == u'\n' ? QStringLiteral("\\n") : QStringLiteral("\\r");
                break;
            case Form::Byte:
                out += QStringLiteral("\\x");
                appendHex(out, c, 2);
                break;
            case Form::Unit:
                out += QStringLiteral("\\u");
                appendHex(out, c, 4);
                break;
        }
    }
    return out;
}

ORNXLogText ORNXLogText::lines(const QStringList& lines)
{
    ORNXLogText text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) text.text_ += QLatin1Char('\n');
        text.text_ += ORNXLogEscaped(lines[i]);
    }
    return text;
}

QString ORNXLogLineText(const QString& entry)
{
    QString text = ORNXLogEscaped(entry, ORNXLineBreaks::Kept);
    if (text.contains(QLatin1Char('\n')))
        text.replace(QLatin1Char('\n'), QStringLiteral("\n") + QLatin1String(ORNXLogText::kContinuationMark));
    return text;
}
