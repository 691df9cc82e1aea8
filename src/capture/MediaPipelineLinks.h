// What the encoders and the audio pipeline need of the session they work for: the stream's
// time origin, a few answers about the current device, and where their output goes.
//
// Inside a mirroring session the links read the session engine singleton at every call
// (EnginePipelineLinks), so a consumer that is gone simply makes a hand-off fail. Standalone
// users (the synthetic source, benchmarks, tests) use DirectPipelineLinks, which answers from
// fixed values and hands the output to callbacks. Every operation is thread-safe.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "capture/AudioDataChunk.h"
#include "capture/CompressedVideoFrame.h"

class MediaPipelineLinks {
public:
    virtual ~MediaPipelineLinks() = default;

    // The frame processor's origin of stream time: stream time = capture time - (start +
    // accumulated). None while the session has no frame processor.
    struct StreamOrigin {
        uint64_t startPlaybackTime = 0;                    // ns; 0 until the first frame was delivered
        uint64_t playbackAccelerationAccumulatedTime = 0;  // ns skipped by acceleration
    };
    virtual std::optional<StreamOrigin> streamOrigin() const = 0;

    virtual bool isCurrentDeviceCMAF() const = 0;
    virtual bool isCurrentDeviceHLS() const = 0;
    virtual QString currentDeviceAlias() const = 0;
    // The SDK's transport state of the current device (1 = playing).
    virtual int transportState() const = 0;

    // Reads the one-shot key-frame requests (the muxer's, and a joining reader's of the
    // transport stream) and clears them; false when none is pending.
    virtual bool takeForceKeyFrameOnce() = 0;

    virtual bool hasTSEncoder() const = 0;
    virtual bool hasMuxer() const = 0;

    // Hand-offs. Each returns false, and the chunk is dropped, when its consumer is missing.
    // The TS route queues the frame in the TS encoder's frame queue and, with
    // `generatePackets`, lets it packetise what it can.
    virtual bool pushVideoToTSEncoder(CompressedVideoFrame&& frame, bool generatePackets) = 0;
    virtual bool pushVideoToMuxer(CompressedVideoFrame&& frame) = 0;
    virtual bool pushAudioToTSEncoder(AudioDataChunk&& chunk) = 0;
    virtual bool pushAudioToMuxer(AudioDataChunk&& chunk) = 0;

    // The links of the running mirroring session (the engine singleton's objects).
    static std::shared_ptr<MediaPipelineLinks> session();
};
