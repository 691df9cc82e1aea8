// Reading helpers for transport-stream tests: packet fields, PCR and PTS values, and an
// independent bit-by-bit CRC-32/MPEG-2 to check the encoder's table-driven one.
#pragma once
#include <QByteArray>
#include <cstdint>
#include <vector>

namespace ts_test {

constexpr int kPacket = 188;

// One packet; it holds (shares) its bytes, so it outlives the stream it was cut from.
struct Packet {
    QByteArray bytes;
    const uint8_t* p = nullptr;

    uint16_t pid() const { return uint16_t(((p[1] & 0x1F) << 8) | p[2]); }
    bool unitStart() const { return p[1] & 0x40; }
    int counter() const { return p[3] & 0x0F; }
    bool hasAdaptation() const { return p[3] & 0x20; }
    bool hasPayload() const { return p[3] & 0x10; }
    int adaptationLength() const { return hasAdaptation() ? p[4] : -1; }
    bool hasPCR() const { return hasAdaptation() && p[4] >= 7 && (p[5] & 0x10); }
    bool randomAccess() const { return hasAdaptation() && p[4] >= 1 && (p[5] & 0x40); }
    uint64_t pcrBase() const
    {
        return (uint64_t(p[6]) << 25) | (uint64_t(p[7]) << 17) | (uint64_t(p[8]) << 9) |
               (uint64_t(p[9]) << 1) | (p[10] >> 7);
    }
    int payloadOffset() const { return hasAdaptation() ? 5 + p[4] : 4; }
    QByteArray payload() const
    {
        return QByteArray(reinterpret_cast<const char*>(p) + payloadOffset(), kPacket - payloadOffset());
    }
};

inline std::vector<Packet> packets(const QByteArray& stream)
{
    std::vector<Packet> out;
    for (qsizetype i = 0; i + kPacket <= stream.size(); i += kPacket) {
        QByteArray bytes = stream.mid(i, kPacket);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
        out.push_back(Packet{std::move(bytes), data});
    }
    return out;
}

// The 33-bit PTS of a PES header (p points at 00 00 01).
inline uint64_t pesPTS(const uint8_t* pes)
{
    const uint8_t* b = pes + 9;
    return (uint64_t(b[0] & 0x0E) << 29) | (uint64_t(b[1]) << 22) | (uint64_t(b[2] & 0xFE) << 14) |
           (uint64_t(b[3]) << 7) | (b[4] >> 1);
}

inline uint32_t bitwiseCRC(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = (data[i] >> bit) & 1;
            const bool top = crc >> 31;
            crc <<= 1;
            if (in != top) crc ^= 0x04C11DB7u;
        }
    }
    return crc;
}

// A table packet's section (after the pointer field) is followed by a CRC that the bitwise
// CRC confirms; returns the section length field.
inline bool sectionCRCValid(const Packet& packet, int* sectionLength = nullptr)
{
    const uint8_t* section = packet.p + 5;
    const int length = ((section[1] & 0x0F) << 8) | section[2];
    if (sectionLength) *sectionLength = length;
    const size_t covered = size_t(3 + length - 4);
    const uint32_t stored = (uint32_t(section[covered]) << 24) | (uint32_t(section[covered + 1]) << 16) |
                            (uint32_t(section[covered + 2]) << 8) | section[covered + 3];
    return stored == bitwiseCRC(section, covered);
}

inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

}  // namespace ts_test
