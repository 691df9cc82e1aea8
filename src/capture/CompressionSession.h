// A real-time H.264 compression session: frames go in with a presentation time and travel
// with their own properties; compressed samples come out through a callback on the
// session's own thread. The hardware encoder (H264EncoderVT) works through this interface;
// VAAPICompressionSession implements it on a render node, tests use a fake.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "capture/PixelBuffer.h"

struct CompressionSessionConfig {
    uint32_t width = 0;
    uint32_t height = 0;
    bool requireHardwareEncoder = true;
    // Configured in one step before the first frame: real time, H.264 High profile with an
    // automatic level, no frame reordering, the expected frame rate, and frames of another
    // size fitted in letterboxed (bars added).
    uint32_t expectedFrameRate = 30;
    uint32_t maxKeyFrameInterval = 0;  // frames; 0 leaves the encoder's default
};

// Travels with a frame through the session to the output callback.
struct CompressionFrameProperties {
    uint64_t captureTimeNSec = 0;
    bool isNewHLSSegment = false;
};

// One output frame of the session.
struct CompressedSample {
    int status = 0;        // 0, or the error with which encoding this frame failed
    bool dropped = false;  // the encoder dropped the frame
    CompressionFrameProperties properties;
    int64_t ptsNs = 0;            // the presentation time the frame was submitted with
    bool dependsOnOthers = true;  // false for a key frame
    // The NAL units of the frame, each behind a four-byte big-endian length (no parameter
    // sets, no delimiter).
    std::vector<uint8_t> data;
    // The sequence and picture parameter sets of the stream (without start codes).
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
};

class CompressionSession {
public:
    using OutputCallback = std::function<void(const CompressedSample&)>;
    virtual ~CompressionSession() = default;

    // Submits a frame. Returns 0 when accepted (`dropped` tells whether it was dropped at
    // once), else the error with which it was refused.
    virtual int encodeFrame(const std::shared_ptr<const PixelBuffer>& frame, int64_t ptsNs,
                            bool forceKeyFrame, const CompressionFrameProperties& properties,
                            bool* dropped) = 0;
    virtual int pendingFrameCount() const = 0;
    // Whether the frames really run through a hardware encoder; none when that is unknown.
    virtual std::optional<bool> usingHardwareAcceleratedEncoder() const = 0;
    // Average bit rate (bits/s) and a hard limit of `limitBytes` per `limitSeconds`.
    virtual void setDataRate(int64_t averageBitRate, int64_t limitBytes, double limitSeconds) = 0;
    // Encodes every pending frame and delivers it before returning (waiting a bounded time).
    virtual void completeFrames() = 0;
    // Ends the session; later submissions are refused and nothing more is delivered.
    virtual void invalidate() = 0;
};

// Makes a session for the configuration; none when it cannot.
using CompressionSessionFactory = std::function<std::unique_ptr<CompressionSession>(
    const CompressionSessionConfig& config, CompressionSession::OutputCallback output)>;
