// Follows a fragmented MP4 byte stream as it is written and reads each movie fragment's
// header: the mfhd sequence number, and for one track (the video track) the tfdt decode time
// and the sample durations of its trun boxes. Bytes may arrive in pieces of any size; a box
// split across pieces is read once it is whole.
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
    // Whether the stream so far is made of well-formed top-level boxes.
    bool isValid() const { return valid_; }

    // A moof larger than this is not read (a muxer writes a few kilobytes).
    static constexpr size_t kMaxMoofSize = 1 << 20;

private:
    void readMoof(const uint8_t* data, size_t size);
    void readTraf(const uint8_t* data, size_t size, uint32_t& track, int64_t& decodeTime,
                  int64_t& durationSum) const;

    const uint32_t trackID_;
    std::vector<uint8_t> header_;  // the top-level box header being collected
    uint64_t remaining_ = 0;       // bytes of the current box body still to come
    bool inMoof_ = false;
    std::vector<uint8_t> moof_;
    bool valid_ = true;

    int64_t fragmentCount_ = 0;
    int64_t startDecodeTime_ = 0;
    int64_t trackDuration_ = 0;
    int64_t firstDecodeTime_ = -1;
};
