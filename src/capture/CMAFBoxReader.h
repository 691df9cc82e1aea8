// Follows a fragmented MP4 byte stream as it is written and reads each movie fragment's
// header: the mfhd sequence number, and for one track (the video track) the tfdt decode time,
// the sample durations of its trun boxes and whether its first sample is a sync sample. Bytes
// may arrive in pieces of any size; a box split across pieces is read once it is whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CMAFBoxReader {
public:
    explicit CMAFBoxReader(uint32_t trackID = 1) : trackID_(trackID) {}

    // Takes the next bytes of the stream.
    void append(const uint8_t* data, size_t size);

    // Sequence number of the newest whole moof; 0 before the first.
    int64_t fragmentCount() const { return fragmentCount_; }
    // The track's tfdt in the newest moof that has the track; 0 before the first.
    int64_t startDecodeTime() const { return startDecodeTime_; }
    // The track's decode time at the end of that fragment, counted from its first tfdt.
    int64_t trackDuration() const { return trackDuration_; }
    // Where the first moof begins in the stream (what comes before it is the initial
    // segment); -1 before it has begun.
    int64_t firstMoofOffset() const { return firstMoofOffset_; }
    // Whether the first moof read since the previous call starts the track with a sync sample
    // (a fragment a new reader can begin with); false when no moof was read since. A fragment
    // whose sample flags are not written is taken as a sync start.
    bool takeStartsWithSyncSample();
    // Whether the stream so far is made of well-formed top-level boxes.
    bool isValid() const { return valid_; }

    // A moof larger than this is not read (a muxer writes a few kilobytes).
    static constexpr size_t kMaxMoofSize = 1 << 20;

private:
    void readMoof(const uint8_t* data, size_t size);
    struct Traf {
        uint32_t track = 0;
        int64_t decodeTime = 0;
        int64_t durationSum = 0;
        bool startsWithSync = true;
    };
    Traf readTraf(const uint8_t* data, size_t size) const;

    const uint32_t trackID_;
    std::vector<uint8_t> header_;  // the top-level box header being collected
    uint64_t remaining_ = 0;       // bytes of the current box body still to come
    bool inMoof_ = false;
    std::vector<uint8_t> moof_;
    bool valid_ = true;
    int64_t streamOffset_ = 0;  // bytes taken so far
    int64_t boxStart_ = 0;      // where the box whose header is being collected begins
    int64_t firstMoofOffset_ = -1;
    int syncSinceTake_ = -1;  // -1: no moof since the last take; else 0 or 1

    int64_t fragmentCount_ = 0;
    int64_t startDecodeTime_ = 0;
    int64_t trackDuration_ = 0;
    int64_t firstDecodeTime_ = -1;
};
