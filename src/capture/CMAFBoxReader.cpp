#include "capture/CMAFBoxReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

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

void CMAFBoxReader::append(const uint8_t* data, size_t size)
{
    while (size > 0 && valid_) {
        if (remaining_ == 0) {
            // Collect the header: 8 bytes, or 16 with a 64-bit size.
            const size_t want = (header_.size() >= 4 && be32(header_.data()) == 1) ? 16 : 8;
            const size_t take = std::min(size, want - header_.size());
            header_.insert(header_.end(), data, data + take);
            data += take;
            size -= take;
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
            inMoof_ = type == boxType("moof") && remaining_ <= kMaxMoofSize;
            moof_.clear();
            if (remaining_ == 0 && inMoof_) readMoof(nullptr, 0);
            continue;
        }
        const size_t take = size_t(std::min<uint64_t>(size, remaining_));
        if (inMoof_) moof_.insert(moof_.end(), data, data + take);
        data += take;
        size -= take;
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
    int64_t decodeTime = 0, durationSum = 0;
    forEachBox(data, size, [&](uint32_t type, const uint8_t* body, size_t bodySize) {
        if (type == boxType("mfhd") && bodySize >= 8) {
            sequence = be32(body + 4);
        } else if (type == boxType("traf")) {
            uint32_t track = 0;
            int64_t t = 0, d = 0;
            readTraf(body, bodySize, track, t, d);
            if (track == trackID_ && !haveTrack) {
                haveTrack = true;
                decodeTime = t;
                durationSum = d;
            }
        }
    });
    if (sequence >= 0) fragmentCount_ = sequence;
    if (haveTrack) {
        if (firstDecodeTime_ < 0) firstDecodeTime_ = decodeTime;
        startDecodeTime_ = decodeTime;
        // Modulo 2^64, as the decode times themselves wrap.
        trackDuration_ = int64_t(uint64_t(decodeTime) + uint64_t(durationSum) - uint64_t(firstDecodeTime_));
    }
}

void CMAFBoxReader::readTraf(const uint8_t* data, size_t size, uint32_t& track, int64_t& decodeTime,
                             int64_t& durationSum) const
{
    uint32_t defaultDuration = 0;
    forEachBox(data, size, [&](uint32_t type, const uint8_t* body, size_t bodySize) {
        if (type == boxType("tfhd") && bodySize >= 8) {
            const uint32_t flags = be32(body) & 0xFFFFFF;
            track = be32(body + 4);
            size_t pos = 8;
            if (flags & 0x01) pos += 8;  // base data offset
            if (flags & 0x02) pos += 4;  // sample description index
            if ((flags & 0x08) && bodySize >= pos + 4) defaultDuration = be32(body + pos);
        } else if (type == boxType("tfdt") && bodySize >= 8) {
            const bool v1 = body[0] == 1;
            if (v1 && bodySize >= 12) decodeTime = int64_t(be64(body + 4));
            if (!v1) decodeTime = be32(body + 4);
        } else if (type == boxType("trun") && bodySize >= 8) {
            const uint32_t flags = be32(body) & 0xFFFFFF;
            const uint32_t count = be32(body + 4);
            size_t pos = 8;
            if (flags & 0x001) pos += 4;  // data offset
            if (flags & 0x004) pos += 4;  // first sample flags
            size_t perSample = 0;
            for (uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u})
                if (flags & bit) perSample += 4;
            if (pos > bodySize) return;
            // The samples the box's bytes hold: a count beyond them is not believed.
            const uint64_t present =
                perSample == 0 ? count : std::min<uint64_t>(count, (bodySize - pos) / perSample);
            if (flags & 0x100) {
                for (uint64_t i = 0; i < present; ++i, pos += perSample)
                    durationSum = saturatedSum(durationSum, be32(body + pos));
            } else {
                durationSum = saturatedSum(durationSum, present * defaultDuration);
            }
            if (present < count) return;
        }
    });
}
