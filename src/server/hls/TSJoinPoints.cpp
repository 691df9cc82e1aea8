#include "server/hls/TSJoinPoints.h"

#include <algorithm>

namespace {
constexpr uint8_t kSyncByte = 0x47;
constexpr int kPATPid = 0x0000;
// PIDs below this carry tables and service information, not pictures or sound; so does the
// null PID.
constexpr int kFirstElementaryPid = 0x0020;
constexpr int kNullPid = 0x1FFF;
constexpr uint8_t kPATTableId = 0x00;
constexpr uint8_t kPMTTableId = 0x02;
constexpr uint8_t kH264StreamType = 0x1B;
constexpr int kNalTypeSlice = 1;
constexpr int kNalTypeIDR = 5;
// Join points further back than this many are of no use: a reader joins at the newest.
constexpr size_t kMaxJoinPoints = 64;

// The form of a block: 188 or 192 when every packet of it starts with the sync byte, else 0.
int packetFormOf(const QByteArray& block)
{
    for (const int size : {TSJoinPoints::kPacketSize, TSJoinPoints::kTimestampedPacketSize}) {
        if (block.isEmpty() || block.size() % size != 0) continue;
        const int sync = size - TSJoinPoints::kPacketSize;
        bool all = true;
        for (qsizetype at = sync; at < block.size() && all; at += size)
            all = uint8_t(block.at(at)) == kSyncByte;
        if (all) return size;
    }
    return 0;
}

// The section that starts in a packet's payload (after its pointer field), or nullptr.
const uint8_t* sectionStart(const uint8_t* payload, int size, int* sectionSize)
{
    if (size < 1) return nullptr;
    const int pointer = payload[0];
    if (1 + pointer + 3 > size) return nullptr;
    const uint8_t* section = payload + 1 + pointer;
    const int length = ((section[1] & 0x0F) << 8) | section[2];
    // The whole section must lie in this packet.
    if (1 + pointer + 3 + length > size || length < 4) return nullptr;
    *sectionSize = 3 + length - 4;  // without the CRC
    return section;
}
}  // namespace

void TSJoinPoints::resetParser()
{
    pmtPid_ = -1;
    videoPid_ = -1;
    pat_.clear();
    pmt_.clear();
    patAt_ = pmtAt_ = 0;
    inAccessUnit_ = false;
    zeros_ = 0;
    nalHeaderNext_ = false;
}

void TSJoinPoints::scan(uint64_t offset, const QByteArray& block)
{
    if (block.isEmpty()) return;
    const int form = packetFormOf(block);
    if (runs_.empty() || runs_.back().packetSize != form) runs_.push_back(Run{offset, form});
    if (form != form_) {
        resetParser();
        form_ = form;
        tablesFrom_ = offset;
    }
    if (form == 0) return;
    const int prefix = form - kPacketSize;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.constData());
    for (qsizetype at = 0; at < block.size(); at += form)
        scanPacket(offset + uint64_t(at), bytes + at, prefix);
}

void TSJoinPoints::scanPacket(uint64_t offset, const uint8_t* whole, int prefix)
{
    const uint8_t* packet = whole + prefix;
    const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
    const bool unitStart = (packet[1] & 0x40) != 0;
    const int control = (packet[3] >> 4) & 0x3;
    if (!(control & 0x1)) return;  // no payload
    int start = 4;
    if (control & 0x2) start += 1 + packet[4];
    if (start >= kPacketSize) return;
    const uint8_t* payload = packet + start;
    const int size = kPacketSize - start;
    const auto copy = [&] { return QByteArray(reinterpret_cast<const char*>(whole), prefix + kPacketSize); };
    const bool media = pid >= kFirstElementaryPid && pid != kNullPid && pid != pmtPid_;
    // Where the run of table packets before this one began: just after the last media packet.
    const uint64_t tablesFrom = tablesFrom_;
    if (media) tablesFrom_ = offset + uint64_t(prefix + kPacketSize);

    if (pid == kPATPid && unitStart) {
        int sectionSize = 0;
        const uint8_t* section = sectionStart(payload, size, &sectionSize);
        if (!section || section[0] != kPATTableId) return;
        for (int at = 8; at + 4 <= sectionSize; at += 4) {
            const int program = (section[at] << 8) | section[at + 1];
            if (program == 0) continue;  // the network information table
            const int pmtPid = ((section[at + 2] & 0x1F) << 8) | section[at + 3];
            if (pmtPid != pmtPid_) pmt_.clear();
            pmtPid_ = pmtPid;
            pat_ = copy();
            patAt_ = offset;
            break;
        }
        return;
    }
    if (pid == pmtPid_ && unitStart) {
        int sectionSize = 0;
        const uint8_t* section = sectionStart(payload, size, &sectionSize);
        if (!section || section[0] != kPMTTableId || sectionSize < 12) return;
        const int infoLength = ((section[10] & 0x0F) << 8) | section[11];
        for (int at = 12 + infoLength; at + 5 <= sectionSize;) {
            const int elementaryPid = ((section[at + 1] & 0x1F) << 8) | section[at + 2];
            if (section[at] == kH264StreamType) {
                if (elementaryPid != videoPid_) inAccessUnit_ = false;
                videoPid_ = elementaryPid;
                pmt_ = copy();
                pmtAt_ = offset;
                break;
            }
            at += 5 + (((section[at + 3] & 0x0F) << 8) | section[at + 4]);
        }
        return;
    }
    if (pid != videoPid_ || videoPid_ < 0) return;
    if (unitStart) {
        // A PES packet: start code, stream id, length, two flag bytes, header length.
        inAccessUnit_ = false;
        if (size < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) return;
        const int headerEnd = 9 + payload[8];
        if (headerEnd > size) return;
        inAccessUnit_ = true;
        accessUnitOffset_ = offset;
        accessUnitTablesFrom_ = tablesFrom;
        zeros_ = 0;
        nalHeaderNext_ = false;
        scanVideoPayload(payload + headerEnd, size - headerEnd);
        return;
    }
    if (inAccessUnit_) scanVideoPayload(payload, size);
}

void TSJoinPoints::scanVideoPayload(const uint8_t* data, int size)
{
    // Start codes (00 00 01) may straddle packets: the state carries over.
    for (int i = 0; i < size && inAccessUnit_; ++i) {
        const uint8_t byte = data[i];
        if (nalHeaderNext_) {
            nalHeaderNext_ = false;
            zeros_ = 0;
            const int type = byte & 0x1F;
            if (type == kNalTypeIDR && !pat_.isEmpty() && !pmt_.isEmpty()) {
                // Tables right before the key frame (as at the stream's start) are joined as
                // they stand, from the first of them; otherwise copies go first.
                if (patAt_ >= accessUnitTablesFrom_ && pmtAt_ >= accessUnitTablesFrom_)
                    joinPoints_.push_back(JoinPoint{std::min(patAt_, pmtAt_), accessUnitOffset_, {}});
                else
                    joinPoints_.push_back(JoinPoint{accessUnitOffset_, accessUnitOffset_, pat_ + pmt_});
                if (joinPoints_.size() > kMaxJoinPoints) joinPoints_.pop_front();
            }
            // The first slice tells what the access unit is; the rest is picture data.
            if (type == kNalTypeIDR || type == kNalTypeSlice) inAccessUnit_ = false;
            continue;
        }
        if (byte == 0) {
            ++zeros_;
        } else {
            nalHeaderNext_ = byte == 1 && zeros_ >= 2;
            zeros_ = 0;
        }
    }
}

std::optional<TSJoinPoints::JoinPoint> TSJoinPoints::newest(uint64_t from) const
{
    if (joinPoints_.empty() || joinPoints_.back().offset < from) return std::nullopt;
    return joinPoints_.back();
}

std::optional<TSJoinPoints::JoinPoint> TSJoinPoints::firstKeyFrameFrom(uint64_t from) const
{
    for (const JoinPoint& point : joinPoints_)
        if (point.keyFrameOffset >= from) return point;
    return std::nullopt;
}

std::optional<uint64_t> TSJoinPoints::packetStartFor(uint64_t offset, uint64_t from, uint64_t end) const
{
    // The last run that starts at or before the offset.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), offset,
                               [](uint64_t value, const Run& run) { return value < run.start; });
    if (it == runs_.begin()) return std::nullopt;
    const Run& run = *std::prev(it);
    if (run.packetSize == 0) return std::nullopt;
    const uint64_t size = uint64_t(run.packetSize);
    uint64_t boundary = run.start + (offset - run.start) / size * size;
    // That packet's start may be gone already: then the next one.
    if (boundary < from) boundary += size;
    const uint64_t runEnd = it == runs_.end() ? end : it->start;
    return std::min(boundary, runEnd);
}

void TSJoinPoints::dropBefore(uint64_t offset)
{
    while (!joinPoints_.empty() && joinPoints_.front().offset < offset) joinPoints_.pop_front();
    // Keep the run that holds the offset.
    while (runs_.size() > 1 && runs_[1].start <= offset) runs_.pop_front();
}
