// Where a television can join the live transport stream of a stream context: the packets that
// begin an H.264 key frame (an access unit with an IDR picture) with the program tables (PAT
// and PMT) in force there, and the packet boundaries of what is held. Tables that stand right
// before the key frame are part of the join point; otherwise it carries copies of the last
// ones seen, for the reader to get first.
//
// Blocks are scanned as they are appended, at their offsets in one running numbering that
// never goes back (the owner's buffer drops bytes from its front, not from this numbering).
// A block counts as transport stream when it is whole packets of 188 bytes, or of the
// 192-byte timestamped form, each starting with the sync byte; anything else breaks the run
// of known boundaries until the next block. Tables and PES headers are read from single
// packets (the program tables of a screen stream fit one packet each); an access unit's
// start codes are followed across packets.
//
// Not thread-safe: the owner serialises every call (the stream context's lock).
#pragma once
#include <QByteArray>
#include <cstdint>
#include <deque>
#include <optional>

class TSJoinPoints {
public:
    static constexpr int kPacketSize = 188;
    static constexpr int kTimestampedPacketSize = 192;

    struct JoinPoint {
        // The first packet of the key frame's PES packet, or the first of the PAT and PMT
        // when they stand right before it (only other tables between).
        uint64_t offset = 0;
        // The first packet of the key frame's PES packet.
        uint64_t keyFrameOffset = 0;
        // Copies of the PAT and the PMT last seen before the key frame, in the stream's form;
        // empty when they stand right before it.
        QByteArray tables;
    };

    void scan(uint64_t offset, const QByteArray& block);
    // The newest join point at or after `from`, if any.
    std::optional<JoinPoint> newest(uint64_t from) const;
    // The oldest join point whose key frame begins at or after `from`, if any.
    std::optional<JoinPoint> firstKeyFrameFrom(uint64_t from) const;
    // The start of the packet that holds `offset`, when the stream there is known to be
    // transport stream (the next boundary when that start lies before `from`, what is still
    // held); `end` (the end of what is held) when the run ends before a boundary.
    std::optional<uint64_t> packetStartFor(uint64_t offset, uint64_t from, uint64_t end) const;
    // Forgets everything before `offset` (the owner dropped those bytes).
    void dropBefore(uint64_t offset);

private:
    struct Run {
        uint64_t start = 0;
        int packetSize = 0;  // 0: not transport stream
    };
    void scanPacket(uint64_t offset, const uint8_t* packet, int prefix);
    void scanVideoPayload(const uint8_t* data, int size);
    void resetParser();

    std::deque<Run> runs_;
    std::deque<JoinPoint> joinPoints_;

    // Parser state, reset when the packet form changes.
    int form_ = 0;
    int pmtPid_ = -1;
    int videoPid_ = -1;
    QByteArray pat_;
    QByteArray pmt_;
    uint64_t patAt_ = 0;
    uint64_t pmtAt_ = 0;
    // Just after the last packet of pictures or sound: table packets since then stand right
    // before whatever media comes next.
    uint64_t tablesFrom_ = 0;
    // An access unit whose first slice has not been seen yet.
    bool inAccessUnit_ = false;
    uint64_t accessUnitOffset_ = 0;
    uint64_t accessUnitTablesFrom_ = 0;
    int zeros_ = 0;
    bool nalHeaderNext_ = false;
};
