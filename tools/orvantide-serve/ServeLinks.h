// The pipeline links of orvantide-serve's display capture: the frame processor's stream
// origin, no device, and every compressed frame and sound frame handed to both roads, the
// transport-stream encoder of a data provider and a CMAF muxer. The encoders see the
// transport-stream road; the muxer gets copies with the newest parameter sets.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/MediaPipelineLinks.h"

class FFmpegMuxer;
class MPEG2TSDataProvider;

class ServeLinks : public MediaPipelineLinks {
public:
    using OriginSource = std::function<std::optional<StreamOrigin>()>;
    ServeLinks(OriginSource origin, std::weak_ptr<MPEG2TSDataProvider> provider);
    // The muxer to feed (made once the stream size is known); none until then.
    void setMuxer(std::weak_ptr<FFmpegMuxer> muxer);

    std::optional<StreamOrigin> streamOrigin() const override { return origin_(); }
    bool isCurrentDeviceCMAF() const override { return false; }
    bool isCurrentDeviceHLS() const override { return false; }
    QString currentDeviceAlias() const override { return {}; }
    int transportState() const override { return 1; }
    bool takeForceKeyFrameOnce() override;
    bool hasTSEncoder() const override { return true; }
    bool hasMuxer() const override { return false; }
    bool pushVideoToTSEncoder(CompressedVideoFrame&& frame, bool generatePackets) override;
    bool pushVideoToMuxer(CompressedVideoFrame&&) override { return false; }
    bool pushAudioToTSEncoder(AudioDataChunk&& chunk) override;
    bool pushAudioToMuxer(AudioDataChunk&&) override { return false; }

private:
    std::shared_ptr<FFmpegMuxer> muxer();

    const OriginSource origin_;
    const std::weak_ptr<MPEG2TSDataProvider> provider_;
    std::mutex mutex_;
    std::weak_ptr<FFmpegMuxer> muxer_;
    std::vector<uint8_t> parameterSets_;  // the newest key frame's
};
