#include "capture/CMAFBoxReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace {

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t be64(const uint8_t* p)
{
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

constexpr uint32_t boxType(const char (&t)[5])
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

// Durations of a hostile stream must not overflow: the sum (never negative) stops at the
// largest value.
int64_t saturatedSum(int64_t sum, uint64_t add)
{
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
    return add > kMax - uint64_t(sum) ? int64_t(kMax) : sum + int64_t(add);
}

// Walks the child boxes of a container body; `visit(type, body, bodySize)`. Stops at a box
// that does not fit.
template <class Visit>
void forEachBox(const uint8_t* data, size_t size, Visit visit)
{
    size_t pos = 0;
    while (size - pos >= 8) {
        uint64_t boxSize = be32(data + pos);
        const uint32_t type = be32(data + pos + 4);
        size_t headerSize = 8;
        if (boxSize == 1) {
            if (size - pos < 16) return;
            boxSize = be64(data + pos + 8);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = size - pos;
        }
        if (boxSize < headerSize || boxSize > size - pos) return;
        visit(type, data + pos + headerSize, size_t(boxSize) - headerSize);
        pos += size_t(boxSize);
    }
}

}  // namespace

bool CMAFBoxReader::takeStartsWithSyncSample()
{
    const bool sync = syncSinceTake_ == 1;
    syncSinceTake_ = -1;
    return sync;
}

void CMAFBoxReader::append(const uint8_t* data, size_t size)
{
    while (size > 0 && valid_) {
        if (remaining_ == 0) {
            if (header_.empty()) boxStart_ = streamOffset_;
            // Collect the header: 8 bytes, or 16 with a 64-bit size.
            const size_t want = (header_.size() >= 4 && be32(header_.data()) == 1) ? 16 : 8;
            const size_t take = std::min(size, want - header_.size());
            header_.insert(header_.end(), data, data + take);
            data += take;
            size -= take;
            streamOffset_ += int64_t(take);
            if (header_.size() == 8 && be32(header_.data()) == 1) continue;  // 8 more to come
            if (header_.size() < want) continue;
            uint64_t boxSize = be32(header_.data());
            if (boxSize == 1) boxSize = be64(header_.data() + 8);
            const uint32_t type = be32(header_.data() + 4);
            if (boxSize == 0) {
                remaining_ = std::numeric_limits<uint64_t>::max();  // the box runs to the end
            } else if (boxSize < header_.size()) {
                valid_ = false;
                return;
            } else {
                remaining_ = boxSize - header_.size();
            }
            header_.clear();
            if (type == boxType("moof") && firstMoofOffset_ < 0) firstMoofOffset_ = boxStart_;
            inMoof_ = type == boxType("moof") && remaining_ <= kMaxMoofSize;
            moof_.clear();
            if (remaining_ == 0 && inMoof_) readMoof(nullptr, 0);
            continue;
        }
        const size_t take = size_t(std::min<uint64_t>(size, remaining_));
        if (inMoof_) moof_.insert(moof_.end(), data, data + take);
        data += take;
        size -= take;
        streamOffset_ += int64_t(take);
        remaining_ -= take;
        if (remaining_ == 0 && inMoof_) {
            readMoof(moof_.data(), moof_.size());
            inMoof_ = false;
            moof_.clear();
        }
    }
}

void CMAFBoxReader::readMoof(const uint8_t* data, size_t size)
{
    int64_t sequence = -1;
    bool haveTrack = false;
    Traf found;
    forEachBox(data, size, [&](uint32_t type, const uint8_t* body, size_t bodySize) {
        if (type == boxType("mfhd") && bodySize >= 8) {
            sequence = be32(body + 4);
        } else if (type == boxType("traf")) {
            const Traf traf = readTraf(body, bodySize);
            if (traf.track == trackID_ && !haveTrack) {
                haveTrack = true;
                found = traf;
            }
        }
    });
    if (sequence >= 0) fragmentCount_ = sequence;
    if (syncSinceTake_ < 0) syncSinceTake_ = haveTrack && found.startsWithSync ? 1 : 0;
    if (haveTrack) {
        if (firstDecodeTime_ < 0) firstDecodeTime_ = found.decodeTime;
        startDecodeTime_ = found.decodeTime;
        // Modulo 2^64, as the decode times themselves wrap.
        trackDuration_ =
            int64_t(uint64_t(found.decodeTime) + uint64_t(found.durationSum) - uint64_t(firstDecodeTime_));
    }
}

CMAFBoxReader::Traf CMAFBoxReader::readTraf(const uint8_t* data, size_t size) const
{
    constexpr uint32_t kNonSyncSample = 0x10000;  // sample_is_non_sync_sample in the sample flags
    Traf traf;
    uint32_t defaultDuration = 0;
    std::optional<uint32_t> defaultFlags, firstFlags;
    bool firstTrun = true;
    forEachBox(data, size, [&](uint32_t type, const uint8_t* body, size_t bodySize) {
        if (type == boxType("tfhd") && bodySize >= 8) {
            const uint32_t flags = be32(body) & 0xFFFFFF;
            traf.track = be32(body + 4);
            size_t pos = 8;
            if (flags & 0x01) pos += 8;  // base data offset
            if (flags & 0x02) pos += 4;  // sample description index
            if ((flags & 0x08) && bodySize >= pos + 4) defaultDuration = be32(body + pos);
            if (flags & 0x08) pos += 4;
            if (flags & 0x10) pos += 4;  // default sample size
            if ((flags & 0x20) && bodySize >= pos + 4) defaultFlags = be32(body + pos);
        } else if (type == boxType("tfdt") && bodySize >= 8) {
            const bool v1 = body[0] == 1;
            if (v1 && bodySize >= 12) traf.decodeTime = int64_t(be64(body + 4));
            if (!v1) traf.decodeTime = be32(body + 4);
        } else if (type == boxType("trun") && bodySize >= 8) {
            const uint32_t flags = be32(body) & 0xFFFFFF;
            const uint32_t count = be32(body + 4);
            size_t pos = 8;
            if (flags & 0x001) pos += 4;  // data offset
            if (flags & 0x004) {          // first sample flags
                if (firstTrun && bodySize >= pos + 4) firstFlags = be32(body + pos);
                pos += 4;
            }
            size_t perSample = 0;
            for (uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u})
                if (flags & bit) perSample += 4;
            if (pos > bodySize) return;
            // Sample flags come after the duration and the size in each sample's entry.
            const size_t flagsAt = ((flags & 0x100) ? 4 : 0) + ((flags & 0x200) ? 4 : 0);
            if (firstTrun && count > 0 && !firstFlags && (flags & 0x400) && bodySize >= pos + flagsAt + 4)
                firstFlags = be32(body + pos + flagsAt);
            if (count > 0) firstTrun = false;
            // The samples the box's bytes hold: a count beyond them is not believed.
            const uint64_t present =
                perSample == 0 ? count : std::min<uint64_t>(count, (bodySize - pos) / perSample);
            if (flags & 0x100) {
                for (uint64_t i = 0; i < present; ++i, pos += perSample)
                    traf.durationSum = saturatedSum(traf.durationSum, be32(body + pos));
            } else {
                traf.durationSum = saturatedSum(traf.durationSum, present * defaultDuration);
            }
            if (present < count) return;
        }
    });
    const std::optional<uint32_t> first = firstFlags ? firstFlags : defaultFlags;
    traf.startsWithSync = !first || !(*first & kNonSyncSample);
    return traf;
}
