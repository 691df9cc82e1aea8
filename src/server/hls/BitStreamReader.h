// A small reader of big-endian numbers over bytes it does not own. Every read and skip is
// checked against the end: a read past it yields 0, moves nothing and sets failed().
#pragma once
#include <cstddef>
#include <cstdint>

class BitStreamReader {
public:
    BitStreamReader(uint8_t* bytes, size_t length, bool bigEndian = true)
        : start_(bytes), position_(bytes), end_(bytes + length), bigEndian_(bigEndian)
    {
    }
    virtual ~BitStreamReader() = default;

    uint8_t read8();
    uint16_t read16();
    uint32_t read32();
    // Moves `count` bytes on; past the end it stops at the end and sets failed().
    void skip(size_t count);
    size_t remaining() const { return size_t(end_ - position_); }
    size_t position() const { return size_t(position_ - start_); }
    // The byte at the position (writable: the caller fixes packets in place).
    uint8_t* current() const { return position_; }
    bool atEnd() const { return position_ >= end_; }
    bool failed() const { return failed_; }

private:
    bool take(size_t count);

    uint8_t* const start_;
    uint8_t* position_;
    uint8_t* const end_;
    const bool bigEndian_;
    bool failed_ = false;
};
