#include "server/hls/BitStreamReader.h"

bool BitStreamReader::take(size_t count)
{
    if (remaining() < count) {
        failed_ = true;
        return false;
    }
    return true;
}

uint8_t BitStreamReader::read8()
{
    if (!take(1)) return 0;
    return *position_++;
}

uint16_t BitStreamReader::read16()
{
    if (!take(2)) return 0;
    const uint16_t value =
        bigEndian_ ? uint16_t(position_[0] << 8 | position_[1]) : uint16_t(position_[1] << 8 | position_[0]);
    position_ += 2;
    return value;
}

uint32_t BitStreamReader::read32()
{
    if (!take(4)) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | position_[bigEndian_ ? i : 3 - i];
    position_ += 4;
    return value;
}

void BitStreamReader::skip(size_t count)
{
    if (remaining() < count) {
        failed_ = true;
        position_ = end_;
        return;
    }
    position_ += count;
}
