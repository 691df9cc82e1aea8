#include "app/ui/PlainText.h"

namespace {
// The longest run of characters a whole-text tool tip leaves without a place to break: a
// tool tip wraps at about 80 characters, so a longer word would make it wider than a screen.
constexpr int kBreakEvery = 40;
constexpr char16_t kZeroWidthSpace = 0x200B;

}  // namespace

bool PlainText::isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85 || c == 0x0B || c == 0x0C;
}

QString PlainText::toolTip(const QString& title, const QString& text)
{
    if (text.isEmpty()) return title;
    return title + QLatin1Char('\n') + text;
}

QString PlainText::wholeTextToolTip(const QString& text)
{
    // As rich text, escaped: Qt reads a tool tip whose first line looks like a tag as markup.
    QString html = QStringLiteral("<p style=\"white-space:pre-wrap\">");
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) continue;
        if (isLineBreak(c.unicode()) || c.isSpace()) {
            run = 0;
            html += isLineBreak(c.unicode()) ? QStringLiteral("<br>") : QString(c);
            continue;
        }
        // A break goes between two characters, never inside a pair or before a mark.
        if (run >= kBreakEvery && !c.isLowSurrogate() && !c.isMark()) {
            html += QChar(kZeroWidthSpace);
            run = 0;
        }
        ++run;
        html += QString(c).toHtmlEscaped();
    }
    return html + QStringLiteral("</p>");
}

QString PlainText::oneLine(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && !isLineBreak(text[first].unicode())) ++first;
    if (first == text.size()) return text;
    QString out = text.left(first);
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) continue;
        out += isLineBreak(c.unicode()) ? QChar(QLatin1Char(' ')) : c;
    }
    return out;
}
