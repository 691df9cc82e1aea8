// A compression session on FFmpeg's VA-API H.264 encoder ("h264_vaapi") and a render node
// (/dev/dri/renderD*). Frames are uploaded and encoded on the session's own serial queue,
// which also runs the output callback; its output is turned into length-prefixed NAL units
// with the parameter sets kept aside, as CompressedSample describes.
#pragma once
#include <QStringList>
#include <memory>

#include "capture/CompressionSession.h"

namespace orv {
class SerialQueue;
}  // namespace orv

class VAAPICompressionSession : public CompressionSession {
public:
    // None when no render node works or the encoder cannot be opened (logged).
    static std::unique_ptr<CompressionSession> create(const CompressionSessionConfig& config,
                                                      OutputCallback output);
    // The render nodes present on this machine.
    static QStringList renderNodes();
    // Names of the hardware H.264 encoders this FFmpeg knows, for the log.
    static QStringList supportedEncoders();
    ~VAAPICompressionSession() override;

    int encodeFrame(const std::shared_ptr<const PixelBuffer>& frame, int64_t ptsNs, bool forceKeyFrame,
                    const CompressionFrameProperties& properties, bool* dropped) override;
    int pendingFrameCount() const override;
    std::optional<bool> usingHardwareAcceleratedEncoder() const override;
    void setDataRate(int64_t averageBitRate, int64_t limitBytes, double limitSeconds) override;
    void completeFrames() override;
    void invalidate() override;

    struct Impl;

private:
    explicit VAAPICompressionSession(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> d;  // shared with the queued work, which may end after this object
    std::unique_ptr<orv::SerialQueue> queue_;
};
