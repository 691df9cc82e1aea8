// The text of a log entry as the log writes it, so that whatever another host sent (a path, a
// version, a header, a name, a message) stays text inside its entry: it can neither start a
// line of its own nor move the cursor, clear or retitle the terminal that shows standard error.
//
// Characters written as visible escapes (ORNXLogEscaped):
//   line feed and carriage return              \n  \r
//   the other C0 controls (not tab) and DEL    \xhh          (\x1b, \x00, \x7f)
//   C1 controls U+0080..U+009F                 \uhhhh        (\u0085)
//   line and paragraph separators              \u2028  \u2029
//   embeddings, overrides and isolates that reorder a line (U+202A..U+202E, U+2066..U+2069)
// Everything else, the backslash included, stays as it is: the escapes make no character
// disappear, and escaping text twice changes nothing.
//
// An entry is one line. One the program composes of several lines itself (a request head, a
// playlist) is made with ORNXLogText::lines(): the log writes each later line on a line of its
// own after kContinuationMark, which no entry's first line begins with (those begin with the
// date).
#pragma once
#include <QString>
#include <QStringList>
#include <type_traits>

enum class ORNXLineBreaks {
    Escaped,  // "\n" like the other controls
    Kept,     // left as they are (text whose lines are the program's: a log file, a report)
};

QString ORNXLogEscaped(const QString& text, ORNXLineBreaks lineBreaks = ORNXLineBreaks::Escaped);

class ORNXLogText {
public:
    // What begins each later line of an entry of several lines.
    static constexpr char kContinuationMark[] = "  | ";

    // A message of one line.
    ORNXLogText(const QString& message) : text_(ORNXLogEscaped(message)) {}  // NOLINT: implicit
    template <class S, std::enable_if_t<std::is_convertible_v<const S&, QString> &&
                                            !std::is_same_v<std::decay_t<S>, QString>,
                                        int> = 0>
    ORNXLogText(const S& message) : ORNXLogText(QString(message))  // NOLINT: implicit
    {
    }

    // An entry of several lines, each escaped as a message.
    static ORNXLogText lines(const QStringList& lines);

    // The escaped text; a line feed in it separates the lines of lines().
    const QString& text() const { return text_; }

private:
    ORNXLogText() = default;
    QString text_;
};

// `entry` as it stands after the date, process and thread of its log line: escaped, each later
// line of it after the continuation mark.
QString ORNXLogLineText(const QString& entry);
