// The H.264 encoder of a mirroring session: a factory for the hardware (H264EncoderVT) or
// software (H264EncoderX264) encoder, a stop flag, and the hand-off of compressed frames to
// the session's stream generator: the TS encoder's frame queue for MPEG-TS and HLS devices,
// or the CMAF muxer.
//
// Feed it from one serial queue (the frame processor's): encodeFrameWithPixelBuffer() with
// an NV12 PixelBuffer of the stream size and its host-clock capture time. Output arrives
// through the pipeline links, on the encoding thread (software) or the hardware session's
// own thread.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "capture/MediaPipelineLinks.h"
#include "capture/PixelBuffer.h"
#include "capture/VideoSettings.h"
#include "platform/Guarded.h"

class H264Encoder : public std::enable_shared_from_this<H264Encoder> {
public:
    // An H264EncoderVT with `videoToolbox` (none when no hardware session can be made), else
    // an H264EncoderX264. Without links the encoder serves the running mirroring session.
    static std::shared_ptr<H264Encoder> createEncoderWithVideoToolbox(
        bool videoToolbox, bool hwAccelerated, const VideoSettings& videoSettings,
        std::shared_ptr<MediaPipelineLinks> links = nullptr);

    virtual ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    bool isX264Encoder() const;
    virtual bool isHWAccelerated() const { return false; }
    virtual uint32_t streamWidth() const { return 0; }
    virtual uint32_t streamHeight() const { return 0; }
    virtual uint32_t maxKeyFrameInterval() const { return 0; }
    // `frame` must be NV12; `captureTimeNs` is its host-clock capture time.
    virtual void encodeFrameWithPixelBuffer(const std::shared_ptr<const PixelBuffer>& frame,
                                            uint64_t captureTimeNs, bool isNewHLSSegment);
    virtual void setDataRateSettings(const DataRateSettings& settings);

    // Stops for good: nothing is handed on afterwards. Observers hear of the change.
    void stopOperation();
    bool terminateOperation() const { return terminateOperation_.load(); }
    using TerminateObserver = std::function<void(bool terminateOperation)>;
    void addTerminateOperationObserver(TerminateObserver observer);

    const std::shared_ptr<MediaPipelineLinks>& links() const { return links_; }

    // Hand-offs, doing nothing once stopped. TS/HLS route: an Annex B access unit; unless
    // the device is an HLS device the TS encoder packetises what it can right away.
    void didCompressFrame(std::unique_ptr<uint8_t[]> bytes, uint64_t size, uint64_t captureTimeNs,
                          uint64_t ptsNs, bool isNewHLSSegment, bool isKeyFrame);
    // Muxer route: the access unit with its parameter sets.
    void didCompressFrame(std::unique_ptr<uint8_t[]> bytes, uint64_t size, uint64_t captureTimeNs,
                          uint64_t ptsNs, std::vector<uint8_t>&& extradata, bool isKeyframe);

protected:
    explicit H264Encoder(std::shared_ptr<MediaPipelineLinks> links);

private:
    std::shared_ptr<MediaPipelineLinks> links_;
    std::atomic<bool> terminateOperation_{false};
    orv::Guarded<std::vector<TerminateObserver>> observers_;  // added and called on any thread
};
