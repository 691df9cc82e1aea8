// Rewrites the audio of an MPEG transport stream in place, one 188-byte packet at a time,
// for televisions that accept only MPEG-2 AAC with PTS-only audio PES headers:
//  - an audio PES header with both PTS and DTS keeps the PTS only (the DTS bytes become
//    stuffing, so no length changes);
//  - every ADTS header of the audio stream gets its ID bit set (MPEG-2 AAC).
// It follows the PAT and the PMTs far enough to know the elementary streams; every other
// packet passes unchanged. Every length read from the stream is checked against the end of
// the packet: nothing outside the packet is read or written.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TSStreamDecoder {
public:
    static constexpr size_t kPacketSize = 188;
    static constexpr uint8_t kSyncByte = 0x47;
    // A PAT listing more programs than this is taken as garbage.
    static constexpr uint32_t kMaxPrograms = 10;

    TSStreamDecoder() = default;
    virtual ~TSStreamDecoder() = default;

    // Fixes one 188-byte packet in place. True when it began with the sync byte and was
    // handled; false without sync byte, or for a PID no table lists.
    bool decode(uint8_t* packet);
    uint32_t audioPID() const { return audioPID_; }
    uint32_t packetSize() const { return packetSize_; }

private:
    struct ElementaryStream {
        uint16_t pid;
        uint8_t streamType;
    };
    struct Program {
        uint16_t number;
        uint16_t pmtPID;
        std::vector<ElementaryStream> streams;
    };

    void readPAT(class BitStreamReader& reader);
    void readPMT(class BitStreamReader& reader, Program& program);
    void fixPESHeader(class BitStreamReader& reader, uint16_t pid);
    void walkADTS(class BitStreamReader& reader);
    bool isListedStream(uint16_t pid) const;

    std::array<uint8_t, 7> adtsHeader_{};
    uint32_t headerCount_ = 0;
    int32_t frameRemainder_ = 0;
    uint32_t audioPID_ = 0;
    std::unique_ptr<std::vector<Program>> programs_;
    uint32_t packetSize_ = kPacketSize;
};
