#include "server/hls/TSStreamDecoder.h"

#include "server/hls/BitStreamReader.h"

namespace {
constexpr uint16_t kPATPID = 0;
constexpr uint16_t kNullPID = 0x1FFF;
bool isAudioStreamID(uint8_t id)
{
    return id >= 0xC0 && id <= 0xDF;
}
}  // namespace

bool TSStreamDecoder::decode(uint8_t* packet)
{
    BitStreamReader reader(packet, kPacketSize);
    uint32_t header = reader.read32();
    if (header == 0) {
        // A timestamped packet: its header follows four zero bytes.
        packetSize_ = 192;
        header = reader.read32();
    }
    if ((header >> 24) != kSyncByte) return false;
    const bool unitStart = (header >> 22) & 1;
    const uint16_t pid = (header >> 8) & 0x1FFF;
    const uint32_t adaptation = (header >> 4) & 3;

    if (pid == kPATPID) {
        if (!programs_ && unitStart) readPAT(reader);
        return true;
    }
    if (pid == kNullPID) return true;
    if (adaptation == 0 || adaptation == 2) return isListedStream(pid);  // no payload
    if (adaptation == 3) reader.skip(reader.read8());
    if (reader.failed()) return isListedStream(pid);

    if (programs_) {
        for (Program& program : *programs_) {
            if (program.pmtPID == pid && program.streams.empty()) {
                if (unitStart) readPMT(reader, program);
                return true;
            }
        }
    }
    if (!isListedStream(pid)) return false;
    if (unitStart) fixPESHeader(reader, pid);
    if (pid == audioPID_ && !reader.failed()) walkADTS(reader);
    return true;
}

bool TSStreamDecoder::isListedStream(uint16_t pid) const
{
    if (!programs_) return false;
    for (const Program& program : *programs_)
        for (const ElementaryStream& stream : program.streams)
            if (stream.pid == pid) return true;
    return false;
}

void TSStreamDecoder::readPAT(BitStreamReader& reader)
{
    reader.skip(reader.read8());  // the pointer field: the section starts after it
    reader.read8();               // table id
    const uint16_t sectionLength = reader.read16() & 0x0FFF;
    reader.read16();  // transport stream id
    reader.read8();   // version
    reader.read8();   // section number
    reader.read8();   // last section number
    if (reader.failed() || sectionLength < 9) return;
    const uint32_t count = (sectionLength - 9) / 4;
    if (count == 0 || count > kMaxPrograms) return;
    auto programs = std::make_unique<std::vector<Program>>();
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t number = reader.read16();
        const uint16_t pmtPID = reader.read16() & 0x1FFF;
        if (reader.failed()) return;  // the section claims more than the packet holds
        programs->push_back(Program{number, pmtPID, {}});
    }
    programs_ = std::move(programs);
}

void TSStreamDecoder::readPMT(BitStreamReader& reader, Program& program)
{
    reader.skip(reader.read8());  // the pointer field
    reader.read8();               // table id
    const uint16_t sectionLength = reader.read16() & 0x0FFF;
    const size_t sectionStart = reader.position();
    reader.read16();                        // program number
    reader.read8();                         // version
    reader.read8();                         // section number
    reader.read8();                         // last section number
    reader.read16();                        // PCR PID
    reader.skip(reader.read16() & 0x0FFF);  // program info
    if (reader.failed() || sectionLength < 4) return;
    // The entries end before the CRC, and never past the packet.
    const size_t entriesEnd = sectionStart + sectionLength - 4;
    std::vector<ElementaryStream> streams;
    while (reader.position() < entriesEnd && !reader.atEnd()) {
        const uint8_t type = reader.read8();
        const uint16_t pid = reader.read16() & 0x1FFF;
        reader.skip(reader.read16() & 0x0FFF);  // ES info
        if (reader.failed()) break;
        streams.push_back(ElementaryStream{pid, type});
    }
    program.streams = std::move(streams);
}

void TSStreamDecoder::fixPESHeader(BitStreamReader& reader, uint16_t pid)
{
    const uint32_t start = reader.read32();
    if (reader.failed() || (start >> 8) != 0x000001) return;
    const uint8_t streamID = start & 0xFF;
    reader.read16();  // PES packet length
    reader.read8();   // first flags byte
    uint8_t* flags = reader.current();
    const uint8_t f = reader.read8();
    const uint8_t headerLength = reader.read8();
    if (reader.failed() || !isAudioStreamID(streamID)) return;

    // PTS (5 bytes) and DTS (5 bytes) follow the header-data length; rewrite only when both
    // lie inside the packet and inside the header data.
    if ((f & 0xC0) == 0xC0 && headerLength >= 10 && reader.remaining() >= 10) {
        flags[0] = uint8_t((f & 0x0F) | 0x80);
        uint8_t* pts = reader.current();
        pts[0] &= uint8_t(~0x10);
        for (int i = 5; i < 10; ++i) pts[i] = 0xFF;
    }
    reader.skip(headerLength);
    headerCount_ = 0;
    frameRemainder_ = 0;
    audioPID_ = pid;
}

void TSStreamDecoder::walkADTS(BitStreamReader& reader)
{
    for (;;) {
        const size_t remaining = reader.remaining();
        // A negative remainder (a frame length below 7) compares as huge: the rest of the
        // PES packet is passed over until the next audio PES start resets it.
        if (uint64_t(uint32_t(frameRemainder_)) >= remaining) break;
        reader.skip(size_t(frameRemainder_));
        frameRemainder_ = 0;
        while (!reader.atEnd() && headerCount_ < adtsHeader_.size()) {
            uint8_t* byte = reader.current();
            if (headerCount_ == 1) *byte |= 0x08;  // ID bit: MPEG-2 AAC
            adtsHeader_[headerCount_++] = *byte;
            reader.skip(1);
        }
        if (headerCount_ < adtsHeader_.size()) return;  // the next packet completes it
        headerCount_ = 0;
        const uint32_t word = uint32_t(adtsHeader_[3]) << 24 | uint32_t(adtsHeader_[4]) << 16 |
                              uint32_t(adtsHeader_[5]) << 8 | adtsHeader_[6];
        const int32_t frameLength = int32_t((word >> 13) & 0x1FFF);
        frameRemainder_ = frameLength - 7;
    }
    if (frameRemainder_ > 0) frameRemainder_ -= int32_t(reader.remaining());
}
