// The head of one HTTP/1.x request as it comes off a connection, up to its end: the embedded
// server and the media proxy both read a head through this, so that one read by either is read
// by the other, and one refused by either is refused by the other at the same byte.
//
// A line ends at LF; a CR right before that LF is dropped (so CRLF and a bare LF end a line
// alike). Any other CR stays in its line, where the request takes it for what it is (a control
// character in a field is malformed). The head ends with the first empty line after the request
// line; empty lines before the request line are skipped, but count.
//
// Limits: a line holds at most kMaxHeaderLineLength bytes with its line end; at most
// kMaxHeaderLines lines come before the end of the head (stray empty lines before the request
// line included); the whole head, every line end included, from the first byte after the
// previous request through the line that ends the head, holds at most kMaxRequestHeadBytes. A
// line or a head that has not ended yet is refused as soon as its end could no longer fit.
#pragma once
#include <QByteArray>
#include <QString>

#include "server/http/ORNXHTTPRequest.h"

class ORNXHTTPHeadReader {
public:
    // The longest line taken, its line end included (the common limit of HTTP servers).
    static constexpr qsizetype kMaxHeaderLineLength = 8190;
    // More lines than this before the end of the head are refused.
    static constexpr int kMaxHeaderLines = 100;
    // The most bytes one head may hold. The line rules alone would let a head reach about 800 KB
    // (kMaxHeaderLines lines of kMaxHeaderLineLength bytes), held and parsed for every request,
    // while a television sends well under one kilobyte.
    static constexpr qsizetype kMaxRequestHeadBytes = 16'384;
    // Whether a head of `bytes` bytes so far is past kMaxRequestHeadBytes: a head whose end has
    // arrived (`complete`) may hold the limit exactly; one that has not ended fails at the limit
    // already, since the rest of it (a line end at least) cannot fit.
    static constexpr bool exceedsHeadLimit(qsizetype bytes, bool complete)
    {
        return complete ? bytes > kMaxRequestHeadBytes : bytes >= kMaxRequestHeadBytes;
    }

    enum class State {
        Reading,    // the head has not ended; more bytes are needed
        Complete,   // the head has ended: request() holds it
        Malformed,  // a line is neither a request line nor a header field (answered 400)
        TooLarge,   // a limit above is exceeded (answered 431); refusal() says which
    };

    // Takes whole lines from the front of `buffer` until the head ends or is refused; the start of
    // a line that has not ended, and whatever follows the end of the head, stay in `buffer`. The
    // head's state afterwards; once it is no longer Reading, further calls take nothing.
    State take(QByteArray& buffer);
    State state() const { return state_; }
    // Why the head was refused as too large, for the log.
    const QString& refusal() const { return refusal_; }
    const ORNXHTTPRequest& request() const { return request_; }
    // Bytes of the head taken so far, line ends included.
    qsizetype bytesTaken() const { return bytes_; }
    // Ready for the next request of a connection.
    void reset() { *this = ORNXHTTPHeadReader(); }

private:
    // take() on the bytes of `buffer` from `start` on; `start` moves past the lines taken.
    State takeLines(const QByteArray& buffer, qsizetype& start);
    State refuse(const QString& why);

    ORNXHTTPRequest request_;
    State state_ = State::Reading;
    QString refusal_;
    qsizetype bytes_ = 0;
    int lines_ = 0;
};
