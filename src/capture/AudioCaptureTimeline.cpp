#include "capture/AudioCaptureTimeline.h"

#include <algorithm>

AudioCaptureTimeline::Placement AudioCaptureTimeline::place(int64_t nowNs, uint64_t frames,
                                                            uint64_t queuedFrames, bool measuredAfterPause)
{
    // The last frame the server holds for us was heard just now.
    const int64_t measuredStart = nowNs - durationNs(frames + queuedFrames);
    int64_t start = startNs_ + durationNs(framesPlaced_);
    bool resync = startNs_ == 0;
    if (const int64_t lag = measuredStart - start; lag > kResyncNs) {
        // After a stall what the server kept is still on its way: the lag seen before it is no
        // evidence that the lag lasts.
        const bool afterStall = nowNs - lastReadNs_ > kStallNs;
        if (lagSinceNs_ == 0 || afterStall || lag < lagAtHoldNs_ - kCatchUpNs) {
            lagSinceNs_ = nowNs;
            lagAtHoldNs_ = lag;
        }
        // A whole figure of what the server kept leaves nothing to wait for.
        resync = resync || nowNs - lagSinceNs_ >= kLagHoldNs || (afterStall && measuredAfterPause);
    } else {
        lagSinceNs_ = 0;
    }
    lastReadNs_ = nowNs;
    int64_t jump = 0;
    if (resync) {
        if (startNs_ != 0) jump = measuredStart - start;
        startNs_ = measuredStart;
        framesPlaced_ = 0;
        start = measuredStart;
        lagSinceNs_ = 0;
    }
    Placement placement{0, start, jump};
    const int64_t ahead = start + durationNs(frames + queuedFrames) - nowNs;
    if (ahead > kResyncNs) {
        // Keep the line where it is and drop what would carry it past the clock: the frames
        // kept end just now.
        const uint64_t excess = uint64_t(ahead) * sampleRate_ / 1'000'000'000ull + 1;
        placement.skipFrames = std::min(frames, excess);
    }
    framesPlaced_ += frames - placement.skipFrames;
    return placement;
}
