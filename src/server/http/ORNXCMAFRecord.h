// The framed CMAF record: one CMAF fragment behind a 40-byte header, all integers
// little-endian:
//
//   offset  size  field
//        0     4  magic "ORVT"
//        4     4  fragment length (unsigned; the header not counted)
//        8     8  start CTS (signed)
//       16     8  duration (signed)
//       24     8  sequence number (signed)
//       32     8  flags (signed; 4 = initial segment, 1 = contains a key frame)
//       40     n  the fragment
//
// On the local HTTP road every byte of the record is XOR-ed with kScrambleByte. The byte is
// a wire value shared with the receiver apps that read this road (XOR with it again restores
// the record); it is part of the format, not a secret, and must not change on its own.
#pragma once
#include <QByteArray>
#include <cstdint>
#include <optional>

namespace ORNXCMAFRecord {
inline constexpr char kMagic[4] = {'O', 'R', 'V', 'T'};
inline constexpr int kHeaderSize = 40;
// Shared with the receiver apps: the value every byte of a local-road record is XOR-ed with.
inline constexpr uint8_t kScrambleByte = 0x5A;
// The flags bit of a record that begins with the initial segment (file type and movie header).
inline constexpr int64_t kFlagInitialSegment = 4;

struct Fields {
    uint32_t length = 0;
    int64_t startCTS = 0;
    int64_t duration = 0;
    int64_t sequenceNumber = 0;
    int64_t flags = 0;
};

// The record for one fragment; std::nullopt when the fragment is too long for the 32-bit
// length field.
std::optional<QByteArray> frame(const QByteArray& fragment, int64_t startCTS, int64_t duration,
                                int64_t sequenceNumber, int64_t flags);
// A new block: every byte XOR-ed with kScrambleByte (scrambles and unscrambles).
QByteArray DataToXOR(const QByteArray& bytes);
// The header fields of an unscrambled record; std::nullopt when it is too short or the
// magic is wrong.
std::optional<Fields> parseHeader(const QByteArray& record);
}  // namespace ORNXCMAFRecord
