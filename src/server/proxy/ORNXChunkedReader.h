// Reads an HTTP/1.1 chunked body (RFC 9112, section 7.1) from the front of a buffer, one
// step at a time, so the media proxy can stop between steps while the television is slow.
// Chunk-size lines hold hex digits only (no sign, at most 64 bits) and perhaps an extension,
// within kMaxLineBytes; the trailer after the last chunk is held to kMaxTrailerBytes.
//
// Has no socket: a plain value used on one thread.
#pragma once
#include <QByteArray>
#include <cstdint>

class ORNXChunkedReader {
public:
    // A chunk-size line is a few hex digits and perhaps an extension.
    static constexpr qsizetype kMaxLineBytes = 1024;
    // The trailer after the last chunk is a head of its own: bounded like the answer's head.
    static constexpr qsizetype kMaxTrailerBytes = 65'536;

    enum class Step {
        NeedMore,   // `buffer` holds no whole line or body byte to take
        Progress,   // a line was taken
        Data,       // `data` holds body bytes
        Done,       // the body and its trailer ended
        Malformed,  // not a chunked body: nothing more can be read
    };
    // Takes what it reads from the front of `buffer`.
    Step step(QByteArray& buffer, QByteArray& data);

private:
    enum class State { Size, Data, DataEnd, Trailer, Ended };
    State state_ = State::Size;
    uint64_t remaining_ = 0;
    qsizetype trailerBytes_ = 0;
};
