// The time line of captured sound: places each buffer the sound server hands over on one
// continuous line of host-clock times, so that sample k of the recording lies k sample periods
// after the first. A plain value of the capture thread; the clock reading is an argument.
//
// The line follows the clock both ways without ever running backwards:
// - sound lost, or a sound server clock slower than ours (reads show the clock ahead of the
//   line by more than kResyncNs for kLagHoldNs): the line jumps forward;
// - buffers that come in a burst after a stall (what the server kept while we did not read)
//   were captured earlier than their reading time says: they stay on the line. The first of
//   them looks late, as the server may not have handed over the rest yet, so a lag moves the
//   line only once it lasts without shrinking: a starved capture may take longer than the
//   hold to catch up, but while it catches up it reads sound faster than time passes. Only
//   reads after a stall tell whether a lag lasts: a read more than kStallNs after the one
//   before starts the hold again. A lag seen before the stall (a slow process may read the
//   clock well after it asked for the latency) would otherwise end the hold during the stall,
//   and the burst's first buffer would move the line. The hold is for a figure of what the
//   server holds that may still grow; one the server measured after the pause (the capture
//   asks for it then) is whole: a lag it shows is sound the server did not keep (PipeWire,
//   standing still, keeps only a little and renders on from where it stood), and the line
//   meets the clock at once, so that what comes after the pause is placed at its own time;
// - more sound than time (a monitor hands over a sink's block rendered ahead, or sound again
//   after the sink rewound for a new stream): the line would run ahead of the clock and every
//   later sound would reach the stream that much late; the part of a buffer that lies more
//   than kResyncNs in the future is dropped from its front instead.
#pragma once
#include <cstdint>

class AudioCaptureTimeline {
public:
    struct Placement {
        uint64_t skipFrames = 0;  // frames to drop from the buffer's front
        int64_t startNs = 0;      // host time of the first frame kept
        int64_t jumpNs = 0;       // how far the line jumped forward to meet the clock
    };

    explicit AudioCaptureTimeline(uint32_t sampleRate) : sampleRate_(sampleRate) {}

    // Places a buffer of `frames` frames read at `nowNs`, behind which the server still holds
    // `queuedFrames` (the last of those was heard just now). `measuredAfterPause`: the server
    // measured that figure after the reading last paused, so it counts all it holds for us.
    Placement place(int64_t nowNs, uint64_t frames, uint64_t queuedFrames = 0,
                    bool measuredAfterPause = false);

    // How far the line may stray from the clock before it is set right: more than the
    // latency a recording asks for (20 ms), less than anyone hears as out of sync.
    static constexpr int64_t kResyncNs = 100'000'000;
    // How long the clock must stay that far ahead before the line follows it: longer than the
    // server takes to hand over what it kept during a stall, short enough that sound after a
    // real loss is soon in time again.
    static constexpr int64_t kLagHoldNs = 250'000'000;
    // A lag that shrinks by this much is a backlog being handed over, not sound lost: the hold
    // starts again. More than the jitter of the reads, so that a steady lag still ends it.
    static constexpr int64_t kCatchUpNs = 25'000'000;
    // A pause between reads after which the server may hold more for us than the line may
    // stray: as long as the lag that starts a hold.
    static constexpr int64_t kStallNs = kResyncNs;

private:
    int64_t durationNs(uint64_t frames) const { return int64_t(frames * 1'000'000'000ull / sampleRate_); }

    const uint32_t sampleRate_;
    int64_t startNs_ = 0;  // 0: no buffer placed yet
    uint64_t framesPlaced_ = 0;
    int64_t lagSinceNs_ = 0;   // 0: the line is not behind the clock
    int64_t lagAtHoldNs_ = 0;  // how far behind it was when the hold (re)started
    int64_t lastReadNs_ = 0;   // the clock reading of the buffer placed last
};
