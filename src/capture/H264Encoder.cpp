#include "capture/H264Encoder.h"

#include <typeinfo>

#include "ORNXCommon/ORNXLog.h"
#include "capture/H264EncoderVT.h"
#include "capture/H264EncoderX264.h"

std::shared_ptr<H264Encoder> H264Encoder::createEncoderWithVideoToolbox(
    bool videoToolbox, bool hwAccelerated, const VideoSettings& videoSettings,
    std::shared_ptr<MediaPipelineLinks> links)
{
    if (videoToolbox) return H264EncoderVT::create(videoSettings, hwAccelerated, std::move(links));
    return H264EncoderX264::create(videoSettings, std::move(links));
}

H264Encoder::H264Encoder(std::shared_ptr<MediaPipelineLinks> links)
    : links_(links ? std::move(links) : MediaPipelineLinks::session())
{
}

H264Encoder::~H264Encoder()
{
    stopOperation();
}

bool H264Encoder::isX264Encoder() const
{
    return typeid(*this) == typeid(H264EncoderX264);
}

void H264Encoder::encodeFrameWithPixelBuffer(const std::shared_ptr<const PixelBuffer>&, uint64_t, bool) {}

void H264Encoder::setDataRateSettings(const DataRateSettings&) {}

void H264Encoder::stopOperation()
{
    if (terminateOperation_.exchange(true)) return;
    // Called outside the lock: an observer may add another.
    for (const auto& observer : observers_.snapshot()) observer(true);
}

void H264Encoder::addTerminateOperationObserver(TerminateObserver observer)
{
    observers_.with(
        [&](std::vector<TerminateObserver>& observers) { observers.push_back(std::move(observer)); });
}

namespace {
// An encoded access unit as both hand-offs pass it on; frames are never reordered, so the
// decode time is the presentation time.
CompressedVideoFrame makeFrame(std::unique_ptr<uint8_t[]> bytes, uint64_t size, uint64_t captureTimeNs,
                               uint64_t ptsNs, bool isKeyFrame)
{
    CompressedVideoFrame frame;
    frame.data = std::move(bytes);
    frame.size = size;
    frame.captureTimeNs = captureTimeNs;
    frame.ptsNs = ptsNs;
    frame.dtsNs = ptsNs;
    frame.isKeyFrame = isKeyFrame;
    return frame;
}
}  // namespace

void H264Encoder::didCompressFrame(std::unique_ptr<uint8_t[]> bytes, uint64_t size, uint64_t captureTimeNs,
                                   uint64_t ptsNs, bool isNewHLSSegment, bool isKeyFrame)
{
    if (terminateOperation_.load()) return;
    CompressedVideoFrame frame = makeFrame(std::move(bytes), size, captureTimeNs, ptsNs, isKeyFrame);
    frame.isNewHLSSegment = isNewHLSSegment;
    // HLS sessions packetise one segment at a time on request instead.
    const bool generatePackets = !links_->isCurrentDeviceHLS();
    links_->pushVideoToTSEncoder(std::move(frame), generatePackets);  // dropped without a TS encoder
}

void H264Encoder::didCompressFrame(std::unique_ptr<uint8_t[]> bytes, uint64_t size, uint64_t captureTimeNs,
                                   uint64_t ptsNs, std::vector<uint8_t>&& extradata, bool isKeyframe)
{
    if (terminateOperation_.load()) return;
    CompressedVideoFrame frame = makeFrame(std::move(bytes), size, captureTimeNs, ptsNs, isKeyframe);
    frame.extradata = std::move(extradata);
    if (!links_->pushVideoToMuxer(std::move(frame)))
        ORNXLog(this,
                QStringLiteral("ERROR: No muxer in %1").arg(QStringLiteral("H264Encoder::didCompressFrame")));
}
