// The pipeline links of the running mirroring session: every answer is read from the engine
// singleton's per-session objects, the device manager (DeviceManager) and the SDK's
// device-and-media API (DevicesAndMedia) at the time of the call.
#pragma once
#include "capture/MediaPipelineLinks.h"

class MPEG2TSEncoder;

class EnginePipelineLinks : public MediaPipelineLinks {
public:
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
    static std::shared_ptr<MPEG2TSEncoder> tsEncoder();
};
