#include "capture/H264EncoderVT.h"

#include <algorithm>
#include <cstring>

#include "ORNXCommon/ORNXLog.h"
#include "capture/VAAPICompressionSession.h"
#include "platform/Clock.h"

namespace {
// Access-unit delimiter as the stream has always carried it: a three-byte start code, NAL
// header 0x69, then FF 80.
constexpr uint8_t kAccessUnitDelimiter[] = {0x00, 0x00, 0x01, 0x69, 0xFF, 0x80};
constexpr uint8_t kStartCode[] = {0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kFillerHeader[] = {0x00, 0x00, 0x01, 0x0C};  // filler-data NAL unit
constexpr uint8_t kFillerByte = 0xFF;
// Frames waiting inside the hardware session above which it is falling behind.
constexpr int kPendingFramesWarning = 3;
// Rates used when no maximum is set: an average of 6 Mbit/s under a 12 Mbit/s cap.
constexpr uint64_t kDefaultAverageBytesPerSecond = 750'000;
constexpr uint64_t kDefaultMaxBytesPerSecond = 1'500'000;
constexpr double kDataRateLimitPeriodSec = 1.0;
constexpr uint64_t kPeriodNs = 1'000'000'000;  // the filler floor is kept per second
// The hardware session's test size: the largest stream a software fallback would carry.
constexpr uint32_t kProbeWidth = 1920;
constexpr uint32_t kProbeHeight = 1080;
constexpr int kTransportStatePlaying = 1;
constexpr uint32_t kLengthPrefixSize = 4;

QString megabytes(double bytes)
{
    return QString::number(bytes / 1e6, 'f', 2);
}
}  // namespace

std::shared_ptr<H264EncoderVT> H264EncoderVT::create(const VideoSettings& videoSettings, bool hwAccelerated,
                                                     std::shared_ptr<MediaPipelineLinks> links,
                                                     CompressionSessionFactory factory)
{
    std::shared_ptr<H264EncoderVT> encoder(new H264EncoderVT(videoSettings, hwAccelerated, std::move(links)));
    if (!encoder->openSession(factory ? factory : CompressionSessionFactory(VAAPICompressionSession::create)))
        return nullptr;
    return encoder;
}

H264EncoderVT::H264EncoderVT(const VideoSettings& videoSettings, bool hwAccelerated,
                             std::shared_ptr<MediaPipelineLinks> links)
    : H264Encoder(std::move(links)),
      videoSettings_(videoSettings),
      rateControl_(RateControl{videoSettings.dataRateVT, {}}),
      isHWAccelerated_(hwAccelerated)
{
}

H264EncoderVT::~H264EncoderVT()
{
    stop();
}

bool H264EncoderVT::openSession(const CompressionSessionFactory& factory)
{
    CompressionSessionConfig config;
    config.width = videoSettings_.width;
    config.height = videoSettings_.height;
    config.requireHardwareEncoder = isHWAccelerated_;
    config.expectedFrameRate = videoSettings_.framesPerSecond;
    config.maxKeyFrameInterval = videoSettings_.maxKeyFrameInterval;
    // The output holds the encoder only for the length of one call.
    std::weak_ptr<H264EncoderVT> weak = std::static_pointer_cast<H264EncoderVT>(shared_from_this());
    auto output = [weak](const CompressedSample& sample) {
        if (auto self = weak.lock()) self->handleOutput(sample);
    };
    auto session = factory(config, output);
    if (!session) {
        ORNXLog(this, QStringLiteral("H264EncoderVT ERROR: Unable to create a compression session"));
        logSupportedEncoders();
        return false;
    }
    const auto hardware = session->usingHardwareAcceleratedEncoder();
    if (hardware) {
        isHWAccelerated_ = *hardware;
    } else {
        isHWAccelerated_ = false;
        ORNXLog(this,
                QStringLiteral(
                    "WARNING: failed to detect if actually using a HW or SW H264 encoder, assume it is SW"));
    }
    {
        orv::MutexLock lock(sessionMutex_);
        encodingSession_ = std::move(session);
    }
    ORNXLog(this, QStringLiteral(
                      "Created a %1 VT H264 encoder for width = %2, height = %3 maxKeyFrameInterval = %4")
                      .arg(isHWAccelerated_ ? QStringLiteral("HW") : QStringLiteral("SW"))
                      .arg(videoSettings_.width)
                      .arg(videoSettings_.height)
                      .arg(videoSettings_.maxKeyFrameInterval));
    updateEncodingSessionDataRate();
    return true;
}

bool H264EncoderVT::isHWAcceleratedEncoderAvailable()
{
    CompressionSessionConfig config;
    config.width = kProbeWidth;
    config.height = kProbeHeight;
    config.requireHardwareEncoder = true;
    bool available = false;
    if (auto session = VAAPICompressionSession::create(config, [](const CompressedSample&) {})) {
        available = session->usingHardwareAcceleratedEncoder().value_or(false);
        session->completeFrames();
        session->invalidate();
    }
    ORNXLogClass("H264EncoderVT",
                 QStringLiteral("isHWAcceleratedEncoderAvailable = %1").arg(available ? 1 : 0));
    return available;
}

void H264EncoderVT::logSupportedEncoders()
{
    ORNXLogClass("H264EncoderVT",
                 QStringLiteral("Supported VT encoders: %1")
                     .arg(VAAPICompressionSession::supportedEncoders().join(QStringLiteral(", "))));
}

void H264EncoderVT::encodeFrameWithPixelBuffer(const std::shared_ptr<const PixelBuffer>& frame,
                                               uint64_t captureTimeNs, bool isNewHLSSegment)
{
    if (terminateOperation() || !frame) return;
    const auto origin = links()->streamOrigin().value_or(MediaPipelineLinks::StreamOrigin{});
    int64_t relative = int64_t(captureTimeNs) -
                       int64_t(origin.startPlaybackTime + origin.playbackAccelerationAccumulatedTime);
    if (!links()->isCurrentDeviceCMAF()) relative += int64_t(kTransportStreamPtsOffsetNs);
    // The muxer's request is cleared whenever a key frame is forced, whatever forced it.
    const bool muxerRequest = links()->takeForceKeyFrameOnce();
    const bool forceKeyFrame = isNewHLSSegment || muxerRequest;

    orv::MutexLock lock(sessionMutex_);
    if (!encodingSession_) return;
    const int pending = encodingSession_->pendingFrameCount();
    if (pending >= kPendingFramesWarning && isHWAccelerated_)
        ORNXLog(this, QStringLiteral("Multiple frames pending with the HW H264 encoder: %1").arg(pending));
    bool dropped = false;
    const int status = encodingSession_->encodeFrame(
        frame, relative, forceKeyFrame, CompressionFrameProperties{captureTimeNs, isNewHLSSegment}, &dropped);
    if (status != 0) {
        ORNXLog(this, QStringLiteral("H264EncoderVT ERROR: Frame encoding failed with code %1, skip a frame")
                          .arg(status));
        if (++nFailedFramesInRow_ > kMaxFailedFramesInRow) {
            ORNXLog(this, QStringLiteral("H264 frame encoding failed %1 times in a row, stop the encoder")
                              .arg(nFailedFramesInRow_));
            stopLocked();
        }
        return;
    }
    nFailedFramesInRow_ = 0;
    if (dropped) ORNXLog(this, QStringLiteral("H264 encoder dropped a frame"));
}

void H264EncoderVT::handleOutput(const CompressedSample& sample)
{
    if (sample.status != 0 || sample.dropped) {
        ORNXLog(this, sample.status != 0 ? QStringLiteral("ERROR: H264 encoding failed")
                                         : QStringLiteral("H264 encoder dropped a frame"));
        return;
    }
    if (sample.data.empty()) return;
    const uint64_t captureNs = sample.properties.captureTimeNSec;
    const bool isKeyFrame = !sample.dependsOnOthers;

    // Walk the length-prefixed units once; a length running past the end makes the sample unreadable.
    const uint8_t* data = sample.data.data();
    const size_t size = sample.data.size();
    for (size_t pos = 0; pos < size;) {
        if (size - pos < kLengthPrefixSize) return;
        const uint32_t length = (uint32_t(data[pos]) << 24) | (uint32_t(data[pos + 1]) << 16) |
                                (uint32_t(data[pos + 2]) << 8) | uint32_t(data[pos + 3]);
        if (length > size - pos - kLengthPrefixSize) return;
        pos += kLengthPrefixSize + length;
    }
    auto copyWithStartCodes = [&](uint8_t* out) {
        std::memcpy(out, data, size);
        for (size_t pos = 0; pos < size;) {
            const uint32_t length = (uint32_t(out[pos]) << 24) | (uint32_t(out[pos + 1]) << 16) |
                                    (uint32_t(out[pos + 2]) << 8) | uint32_t(out[pos + 3]);
            std::memcpy(out + pos, kStartCode, sizeof kStartCode);
            pos += kLengthPrefixSize + length;
        }
    };

    if (links()->isCurrentDeviceCMAF()) {
        // The muxer takes the access unit as it is, with the parameter sets beside it.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        copyWithStartCodes(bytes.get());
        std::vector<uint8_t> extradata;
        for (const auto* set : {&sample.sps, &sample.pps}) {
            extradata.insert(extradata.end(), std::begin(kStartCode), std::end(kStartCode));
            extradata.insert(extradata.end(), set->begin(), set->end());
        }
        didCompressFrame(std::move(bytes), size, captureNs, uint64_t(std::max<int64_t>(sample.ptsNs, 0)),
                         std::move(extradata), isKeyFrame);
        return;
    }

    const bool withParameterSets = isKeyFrame && !sample.sps.empty() && !sample.pps.empty();
    const size_t parameterSetBytes = withParameterSets ? sample.sps.size() + sample.pps.size() : 0;
    const uint64_t ptsNs =
        uint64_t(std::max<int64_t>(sample.ptsNs - int64_t(kTransportStreamPtsOffsetNs), 0));
    const uint64_t filler = fillerBytesForFrameOfSize(parameterSetBytes + size, ptsNs);
    const size_t capacity = parameterSetBytes + size + size_t(filler) + kFrameBufferSlack;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
    uint8_t* out = bytes.get();
    std::memcpy(out, kAccessUnitDelimiter, sizeof kAccessUnitDelimiter);
    out += sizeof kAccessUnitDelimiter;
    if (withParameterSets) {
        for (const auto* set : {&sample.sps, &sample.pps}) {
            std::memcpy(out, kStartCode, sizeof kStartCode);
            std::memcpy(out + sizeof kStartCode, set->data(), set->size());
            out += sizeof kStartCode + set->size();
        }
    }
    copyWithStartCodes(out);
    out += size;
    if (filler != 0) out += writeH264FillerDataBytes(filler, out);
    const uint64_t written = uint64_t(out - bytes.get());
    didCompressFrame(std::move(bytes), written, captureNs, ptsNs, sample.properties.isNewHLSSegment,
                     isKeyFrame);
}

void H264EncoderVT::setDataRateSettings(const DataRateSettings& settings)
{
    rateControl_.with([&](RateControl& r) { r.settings = settings; });
    updateEncodingSessionDataRate();
}

void H264EncoderVT::updateEncodingSessionDataRate()
{
    const DataRateSettings rates = currentDataRateSettings();
    const uint64_t max = rates.maxBytesPerSecond;
    const uint64_t min = rates.minBytesPerSecond;
    uint64_t average;
    if (max == 0)
        average = kDefaultAverageBytesPerSecond;
    else if (min != 0 && min < max)
        average = min + (max - min) / 2;
    else
        average = max / 2;
    const uint64_t limit = max == 0 ? kDefaultMaxBytesPerSecond : max;
    {
        orv::MutexLock lock(sessionMutex_);
        if (encodingSession_)
            encodingSession_->setDataRate(int64_t(average * 8), int64_t(limit), kDataRateLimitPeriodSec);
    }
    ORNXLog(this,
            QStringLiteral("Update the H264 encoder data rate: MAX %1 Byte/sec (%2 MB/sec), AVERAGE = %3 "
                           "Bit/sec (%4 MB/sec), MIN = %5 Byte/sec (%6 MB/sec), MIN WhenNotPlaying = %7 "
                           "Byte/sec (%8 MB/sec)")
                .arg(max)
                .arg(megabytes(double(max)))
                .arg(average * 8)
                .arg(megabytes(double(average)))
                .arg(min)
                .arg(megabytes(double(min)))
                .arg(rates.minBytesPerSecondWhenNotPlaying)
                .arg(megabytes(double(rates.minBytesPerSecondWhenNotPlaying))));
}

bool H264EncoderVT::isPlaying() const
{
    return links()->transportState() == kTransportStatePlaying;
}

uint64_t H264EncoderVT::floorOf(const DataRateSettings& settings, bool playing)
{
    return playing ? settings.minBytesPerSecond : settings.minBytesPerSecondWhenNotPlaying;
}

uint64_t H264EncoderVT::fillerBytesForFrameOfSize(uint64_t size, uint64_t pts)
{
    const bool playing = isPlaying();
    const uint64_t fps = std::max<uint32_t>(videoSettings_.framesPerSecond, 1);
    return rateControl_.with([&](RateControl& r) {
        const uint64_t floor = floorOf(r.settings, playing);
        if (r.period.startTime == 0 || pts - r.period.startTime >= kPeriodNs)
            resetPeriod(r.period, pts, floor);
        uint64_t filler = 0;
        if (size + r.period.deliveredBytes < floor) {
            const uint64_t perFrame = std::min(floor / fps, floor - r.period.deliveredBytes);
            filler = perFrame > size ? perFrame - size : 0;
        }
        r.period.deliveredBytes += size + filler;
        return filler;
    });
}

void H264EncoderVT::resetDataRateControlForPTS(uint64_t pts)
{
    const bool playing = isPlaying();
    rateControl_.with([&](RateControl& r) { resetPeriod(r.period, pts, floorOf(r.settings, playing)); });
}

void H264EncoderVT::resetPeriod(DataRateControlPeriod& period, uint64_t pts, uint64_t floor)
{
    period.startTime = pts;
    // What went beyond the floor counts towards the next second.
    period.deliveredBytes = period.deliveredBytes < floor ? 0 : period.deliveredBytes - floor;
}

uint64_t H264EncoderVT::writeH264FillerDataBytes(uint64_t count, uint8_t* destination)
{
    if (!links()->streamOrigin()) return 0;
    std::memcpy(destination, kFillerHeader, sizeof kFillerHeader);
    std::memset(destination + sizeof kFillerHeader, kFillerByte, count);
    return count + sizeof kFillerHeader;
}

void H264EncoderVT::deliverH264FillerDataBytes(uint64_t count)
{
    const auto origin = links()->streamOrigin();
    if (!origin) return;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[count + sizeof kFillerHeader]);
    const uint64_t written = writeH264FillerDataBytes(count, bytes.get());
    const uint64_t now = uint64_t(orv::nowNs());
    didCompressFrame(std::move(bytes), written, now,
                     now - origin->startPlaybackTime - origin->playbackAccelerationAccumulatedTime, false,
                     false);
}

void H264EncoderVT::stop()
{
    orv::MutexLock lock(sessionMutex_);
    stopLocked();
}

void H264EncoderVT::stopLocked()
{
    if (!encodingSession_) return;
    encodingSession_->completeFrames();
    encodingSession_->invalidate();
    encodingSession_.reset();
}

DataRateSettings H264EncoderVT::currentDataRateSettings() const
{
    return rateControl_.get(&RateControl::settings);
}

H264EncoderVT::DataRateControlPeriod H264EncoderVT::currentPeriod() const
{
    return rateControl_.get(&RateControl::period);
}

uint32_t H264EncoderVT::nFailedFramesInRow() const
{
    orv::MutexLock lock(sessionMutex_);
    return nFailedFramesInRow_;
}
