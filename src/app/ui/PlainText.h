// Text that came from outside the application (a device's name, a file's or a window's name,
// a version from the update feed, a device's error) is shown as the characters it holds. A
// QLabel or a tool tip in its automatic format reads text that looks like markup as rich
// text, so a name such as "<a href=...>Update now</a>" would become a link. Such text is shown
// by ElidedLabel (one line) and WrappingLabel (several), which draw it as plain text, and these
// helpers keep it plain elsewhere. Text the application writes as rich text on purpose escapes
// the outside part with QString::toHtmlEscaped() instead.
#pragma once
#include <QString>

namespace PlainText {

// A tool tip of a `title` of the application's own and a `text` below it. Qt takes a tool tip
// for rich text when its first line looks like a tag; with the title as the first line, the
// text (a status that carries device and file names) is always shown as it is.
QString toolTip(const QString& title, const QString& text);

// A tool tip that shows the whole of `text` as its characters, its line breaks kept. A word
// longer than a tool tip's line may break anywhere (no text is copied from a tool tip).
QString wholeTextToolTip(const QString& text);

// Whether `c` breaks a line: CR, LF, U+2028, U+2029, U+0085, vertical tab, form feed.
bool isLineBreak(char16_t c);

// `text` for a place of one line: each line break (CR LF, CR, LF, U+2028, U+2029, U+0085,
// vertical tab, form feed) becomes one space.
QString oneLine(const QString& text);

}  // namespace PlainText
