#include "server/proxy/ORNXChunkedReader.h"

#include <algorithm>
#include <cctype>

ORNXChunkedReader::Step ORNXChunkedReader::step(QByteArray& buffer, QByteArray& data)
{
    if (state_ == State::Ended) return Step::Done;
    if (buffer.isEmpty()) return Step::NeedMore;
    if (state_ == State::Data) {
        const qsizetype take = qsizetype(std::min<uint64_t>(remaining_, uint64_t(buffer.size())));
        if (take == buffer.size()) {
            data = std::exchange(buffer, {});
        } else {
            data = buffer.left(take);
            buffer.remove(0, take);
        }
        remaining_ -= uint64_t(take);
        if (remaining_ == 0) state_ = State::DataEnd;
        return Step::Data;
    }
    const qsizetype eol = buffer.indexOf("\r\n");
    if (eol < 0) return buffer.size() > kMaxLineBytes ? Step::Malformed : Step::NeedMore;
    if (eol > kMaxLineBytes) return Step::Malformed;
    const QByteArray line = buffer.left(eol);
    buffer.remove(0, eol + 2);
    switch (state_) {
        case State::DataEnd:
            if (!line.isEmpty()) return Step::Malformed;
            state_ = State::Size;
            return Step::Progress;
        case State::Trailer:
            if (line.isEmpty()) {
                state_ = State::Ended;
                return Step::Done;
            }
            trailerBytes_ += eol + 2;
            return trailerBytes_ > kMaxTrailerBytes ? Step::Malformed : Step::Progress;
        default: {
            const qsizetype semicolon = line.indexOf(';');
            const QByteArray size = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
            // Hex digits only: no sign, no "0x", at most 64 bits.
            if (size.isEmpty() || size.size() > 16 ||
                !std::all_of(size.begin(), size.end(), [](char c) { return std::isxdigit(uchar(c)) != 0; }))
                return Step::Malformed;
            remaining_ = size.toULongLong(nullptr, 16);
            state_ = remaining_ == 0 ? State::Trailer : State::Data;
            return Step::Progress;
        }
    }
}
