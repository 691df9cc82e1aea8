// Pipeline links for standalone use: fixed answers that the owner sets, and the encoders'
// and audio pipeline's output handed to callbacks on the producing thread.
//
// The owner sets the answers on its thread while the encoders read them on theirs: every
// answer lives in one guarded group.
//
//   auto links = std::make_shared<DirectPipelineLinks>();
//   links->setStartPlaybackTime(firstCaptureTimeNs);
//   links->setVideoHandler([&](CompressedVideoFrame&& f) { ... });
//   links->setAudioHandler([&](AudioDataChunk&& c) { ... });
#pragma once
#include <functional>

#include "capture/MediaPipelineLinks.h"
#include "platform/Guarded.h"

class DirectPipelineLinks : public MediaPipelineLinks {
public:
    enum class Route { TransportStream, Muxer };
    using VideoHandler = std::function<void(CompressedVideoFrame&&)>;
    using AudioHandler = std::function<void(AudioDataChunk&&)>;

    // Defaults: a frame processor exists with start time 0 (nothing is delivered until it is
    // set), the transport-stream route, alias "SamsungTV" (what the device manager answers
    // without a device), transport state 1 (playing).
    DirectPipelineLinks() = default;

    void setStreamOrigin(std::optional<StreamOrigin> origin);
    void setStartPlaybackTime(uint64_t ns);
    void setPlaybackAccelerationAccumulatedTime(uint64_t ns);
    void setRoute(Route route);
    void setCurrentDeviceCMAF(bool cmaf);
    void setCurrentDeviceHLS(bool hls);
    void setCurrentDeviceAlias(const QString& alias);
    void setTransportState(int state);
    // What the muxer's forceKeyFrameOnce or a joining reader's request does, on either route.
    void requestKeyFrameOnce();
    // A consumer whose handler is unset counts as missing.
    void setVideoHandler(VideoHandler handler);
    void setAudioHandler(AudioHandler handler);
    // Whether the last generatePackets flag of a TS video push was set.
    bool lastGeneratePackets() const;

    std::optional<StreamOrigin> streamOrigin() const override;
    bool isCurrentDeviceCMAF() const override;
    bool isCurrentDeviceHLS() const override;
    QString currentDeviceAlias() const override;
    int transportState() const override;
    bool takeForceKeyFrameOnce() override;
    bool hasTSEncoder() const override;
    bool hasMuxer() const override;
    bool pushVideoToTSEncoder(CompressedVideoFrame&& frame, bool generatePackets) override;
    bool pushVideoToMuxer(CompressedVideoFrame&& frame) override;
    bool pushAudioToTSEncoder(AudioDataChunk&& chunk) override;
    bool pushAudioToMuxer(AudioDataChunk&& chunk) override;

private:
    struct Answers {
        std::optional<StreamOrigin> origin = StreamOrigin{};
        Route route = Route::TransportStream;
        bool cmaf = false;
        bool hls = false;
        QString alias = QStringLiteral("SamsungTV");
        int transportState = 1;
        bool forceKeyFrameOnce = false;
        bool lastGeneratePackets = false;
        VideoHandler videoHandler;
        AudioHandler audioHandler;
    };
    VideoHandler videoHandlerFor(Route route) const;
    AudioHandler audioHandlerFor(Route route) const;
    // The stream origin, created with zero times when it was unset.
    static StreamOrigin& originOf(Answers& a);

    orv::Guarded<Answers> answers_;
};
