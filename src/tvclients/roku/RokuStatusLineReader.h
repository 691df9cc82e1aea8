// The status lines of the Roku receiver channel's command link: UTF-8 text, lines ended by
// "\n", each a JSON object (or an array whose first element is the object) with "status",
// "session", "position" and "duration". A line cut in two by the transport is put back
// together; a line longer than the cap is dropped up to its end.
#pragma once
#include <QByteArray>
#include <QVariantMap>
#include <optional>
#include <vector>

class RokuStatusLineReader {
public:
    // A status line is well under a kilobyte; this bounds what a broken peer can make us hold.
    static constexpr qsizetype kMaxLineBytes = 16 * 1024;

    // Takes the next bytes of the link; returns the progress user info of each complete line
    // that holds one, in order.
    std::vector<QVariantMap> feed(const QByteArray& bytes);

    // The progress user info of one line: "status" and "session" as given (absent when the
    // line has none), "position" and "duration" as 32-bit floats (0 when absent). Nothing for
    // lines of 6 characters or fewer (after trimming) and for lines that are not a status
    // object (logged).
    static std::optional<QVariantMap> parseLine(const QByteArray& line);

private:
    QByteArray partial_;
    bool discarding_ = false;  // inside an over-long line, up to its "\n"
};
