#include "capture/MPEG2TSDataProvider.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "ORNXCommon/ORNXLog.h"
#include "capture/DeviceManager.h"
#include "capture/MPEG2TSEncoder.h"
#include "platform/Check.h"
#include "platform/Clock.h"

namespace {

constexpr uint64_t kPacketSize = MPEG2TSEncoder::kTSPacketSize;
constexpr uint64_t kBlockSize = MPEG2TSEncoder::MAX_TS_OUTPUT_BUFFER_BYTES;
// A waiting read takes data once ten packets are ready: small enough for a low-latency
// start, large enough not to hand out single packets.
constexpr uint32_t kMinDeliveryBytes = 10 * kPacketSize;
// Until this much stream was handed out, every read waits for data, whatever the device.
constexpr double kMinDeliveredSecondsBeforeNoWait = 1.5;
// Polling step of the Sony hold-back.
constexpr auto kWaitStep = std::chrono::milliseconds(1);
// stopOperation's poll for a generation run still in progress.
constexpr auto kStopPollStep = std::chrono::microseconds(100);
// Sony televisions stall when the stream reaches them earlier than one second after capture.
constexpr int64_t kSonyHoldBackNs = 1'000'000'000;
// Data older than this when handed out means the stream falls behind real time.
constexpr int64_t kLateDataNs = 500'000'000;
constexpr double kHLSLateMarginSeconds = 0.5;
constexpr double kNsPerSecond = 1e9;

}  // namespace

// The session stream always carries the AAC track: captured sound when the system audio
// is streamed, otherwise the audio pipeline's silent stream.
MPEG2TSDataProvider::MPEG2TSDataProvider() : MPEG2TSDataProvider(true, &DeviceManager::sessionDeviceAlias) {}

MPEG2TSDataProvider::MPEG2TSDataProvider(bool enableAudio, AliasSource currentDeviceAlias)
    : currentDeviceAlias_(std::move(currentDeviceAlias)),
      stream_(Stream{std::make_shared<MPEG2TSEncoder>(enableAudio, MPEG2TSEncoder::Options{true}),
                     QByteArray(), 0})
{
}

MPEG2TSDataProvider::~MPEG2TSDataProvider()
{
    stopOperation();
}

QByteArray MPEG2TSDataProvider::nullTSPacketsOfSize(uint64_t size)
{
    const uint64_t bytes = size / kPacketSize * kPacketSize;
    if (bytes == 0) return QByteArray("");  // empty, not null: an answer of no packets
    QByteArray packets(qsizetype(bytes), Qt::Uninitialized);
    fillWithNullPackets(reinterpret_cast<uint8_t*>(packets.data()), size_t(bytes));
    return packets;
}

std::shared_ptr<MPEG2TSEncoder> MPEG2TSDataProvider::mpeg2tsEncoder() const
{
    return stream_.get(&Stream::encoder);
}

uint64_t MPEG2TSDataProvider::bufferedBytes() const
{
    // The encoder's count is a few atomic reads: taken with the leftover, as one answer.
    return stream_.read([](const Stream& s) {
        return uint64_t(s.tsDataToDeliver.size()) + (s.encoder ? s.encoder->bufferedStreamBytes() : 0);
    });
}

void MPEG2TSDataProvider::resetStream()
{
    if (auto encoder = mpeg2tsEncoder()) encoder->resetStream();
}

void MPEG2TSDataProvider::tsDataOfMaxLength(uint64_t maxLength, DataCompletion completion)
{
    const uint64_t length = maxLength / kPacketSize * kPacketSize;
    serialQueue_.async([this, length, completion = std::move(completion)]() {
        std::optional<QByteArray> data = readBytes(length);
        if (completion) completion(std::move(data));
    });
}

std::optional<QByteArray> MPEG2TSDataProvider::readBytes(uint64_t length)
{
    ORNX_DCHECK_ON(serialQueue_);
    if (terminateOperation_.load()) return std::nullopt;

    QByteArray data;
    uint64_t earliestCaptureTime = 0;
    const bool fromLeftover = stream_.with([&](Stream& s) {
        if (s.tsDataToDeliver.isEmpty()) return false;
        if (uint64_t(s.tsDataToDeliver.size()) > length) {
            data = QByteArray(s.tsDataToDeliver.constData(), qsizetype(length));
            s.tsDataToDeliver.remove(0, qsizetype(length));
        } else {
            data = std::exchange(s.tsDataToDeliver, QByteArray());
        }
        earliestCaptureTime = s.tsDataToDeliverEarliestCaptureTime;
        return true;
    });

    if (!fromLeftover) {
        const std::shared_ptr<MPEG2TSEncoder> encoder = mpeg2tsEncoder();
        if (!encoder) return std::nullopt;
        if (isWaitingForStreamData_.load() ||
            deliveredDataSeconds_.load() < kMinDeliveredSecondsBeforeNoWait) {
            if (!waitForBlock(*encoder, kMinDeliveryBytes)) return std::nullopt;
        } else if (!encoder->requestDelivery(kMinDeliveryBytes)) {
            // Too little for now; the frames arriving from the video encoder generate more.
            return std::nullopt;
        }

        uint64_t latestVideoCaptureTime = 0;
        QByteArray block = encoder->deliverAvailableMPEG2TSData(earliestCaptureTime, latestVideoCaptureTime);
        const uint64_t start = encoder->startPlaybackTime();
        // A block without video (only tables and audio) says nothing about the stream's progress.
        if (latestVideoCaptureTime != 0 && latestVideoCaptureTime >= start)
            deliveredDataSeconds_.store(double(latestVideoCaptureTime - start) / kNsPerSecond);
        if (block.isEmpty()) {
            ORNXLog(this, QStringLiteral("WARNING: No data is retrieved from the TS encoder!"));
            stream_.with([&](Stream& s) { s.tsDataToDeliverEarliestCaptureTime = earliestCaptureTime; });
            return std::nullopt;
        }
        QByteArray rest;
        if (uint64_t(block.size()) > length) {
            rest = block.mid(qsizetype(length));
            block.resize(qsizetype(length));  // keeps the block's buffer: no copy
        }
        stream_.with([&](Stream& s) {
            s.tsDataToDeliverEarliestCaptureTime = earliestCaptureTime;
            if (!rest.isEmpty()) s.tsDataToDeliver = std::move(rest);
        });
        data = std::move(block);
    }

    // Hold-back for Sony televisions: never earlier than one second after capture.
    if (earliestCaptureTime != 0 && currentDeviceAlias_ && currentDeviceAlias_() == QLatin1String("SonyTV")) {
        const int64_t due = int64_t(earliestCaptureTime) + kSonyHoldBackNs;
        while (orv::nowNs() < due) {
            if (terminateOperation_.load()) return std::nullopt;
            std::this_thread::sleep_for(
                std::min<std::chrono::nanoseconds>(kWaitStep, std::chrono::nanoseconds(due - orv::nowNs())));
        }
    }
    warnIfLate(earliestCaptureTime);
    return data;
}

bool MPEG2TSDataProvider::waitForBlock(MPEG2TSEncoder& encoder, uint32_t minBytes)
{
    ORNX_DCHECK_ON(serialQueue_);
    if (encoder.requestDelivery(minBytes)) return true;
    // One run for what is queued already; then the read sleeps until the run that writes its
    // data (a pushed frame's, a sound push's, a held frame's wake-up) or the stop wakes it.
    encoder.generateMPEG2TSPackets();
    return encoder.awaitDelivery(minBytes) && !terminateOperation_.load();
}

void MPEG2TSDataProvider::warnIfLate(uint64_t earliestCaptureTime)
{
    if (earliestCaptureTime == 0) return;
    const int64_t age = orv::nowNs() - int64_t(earliestCaptureTime);
    if (age > kLateDataNs)
        ORNXLog(this,
                ORNXLogText::lines({QString::asprintf("WARNING: delivering stream data with a %f sec delay!",
                                                      double(age) / kNsPerSecond),
                                    QString()}));
}

void MPEG2TSDataProvider::tsDataSegmentOfDuration(double duration, SegmentCompletion completion)
{
    serialQueue_.async([this, duration, completion = std::move(completion)]() mutable {
        ORNX_DCHECK_ON(serialQueue_);
        if (terminateOperation_.load()) {
            ORNXLog(this, QStringLiteral("%1 is returning empty data")
                              .arg(QLatin1String("-[MPEG2TSDataProvider tsDataSegmentOfDuration:]")));
            if (completion) completion(std::nullopt, duration);
            return;
        }
        QByteArray segment("");
        uint64_t segmentStart = 0;
        if (const std::shared_ptr<MPEG2TSEncoder> encoder = mpeg2tsEncoder()) {
            encoder->generateSegment();
            bool first = true;
            while (!terminateOperation_.load() && encoder->requestDelivery(kPacketSize)) {
                uint64_t earliest = 0;
                uint64_t latestVideo = 0;
                const QByteArray block = encoder->deliverAvailableMPEG2TSData(earliest, latestVideo);
                if (block.isEmpty()) {
                    ORNXLog(this, QStringLiteral("WARNING: No data is retrieved from the TS encoder!"));
                    break;
                }
                segment.append(block);
                if (first) {
                    segmentStart = earliest;
                    first = false;
                }
                if (earliest != 0 && latestVideo != 0 && latestVideo >= segmentStart)
                    duration = 1.0 / framesPerSecond_ + double(latestVideo - segmentStart) / kNsPerSecond;
            }
        }
        if (segmentStart != 0) {
            const double elapsed = double(orv::nowNs() - int64_t(segmentStart)) / kNsPerSecond;
            if (elapsed > duration + kHLSLateMarginSeconds)
                ORNXLog(nullptr,
                        QString::asprintf("WARNING: delivering a %.2f-sec HLS data segment with a %f sec "
                                          "delay!\n",
                                          duration, elapsed));
        }
        if (completion) completion(std::move(segment), duration);
    });
}

void MPEG2TSDataProvider::deliverTSDataTo(uint32_t size, CopyOutCompletion completion)
{
    serialQueue_.async([this, size, completion = std::move(completion)]() {
        ORNX_DCHECK_ON(serialQueue_);
        const auto finish = [&](QByteArray packets, uint64_t startTime) {
            if (completion) completion(std::move(packets), startTime);
        };
        if (terminateOperation_.load()) return finish(QByteArray(""), 0);
        const qsizetype wanted = qsizetype(size / kPacketSize * kPacketSize);
        QByteArray out;
        out.reserve(wanted);
        uint64_t startTime = 0;
        stream_.with([&](Stream& s) {
            if (s.tsDataToDeliver.isEmpty()) return;
            const qsizetype take = std::min(wanted, s.tsDataToDeliver.size());
            out.append(s.tsDataToDeliver.constData(), take);
            s.tsDataToDeliver.remove(0, take);
            startTime = s.tsDataToDeliverEarliestCaptureTime;
        });
        while (out.size() < wanted) {
            const std::shared_ptr<MPEG2TSEncoder> encoder = mpeg2tsEncoder();
            // A request larger than one block is served from several blocks.
            const uint64_t missing = uint64_t(wanted - out.size());
            if (!encoder || !waitForBlock(*encoder, uint32_t(std::min(missing, kBlockSize))))
                return finish(QByteArray(""), 0);
            uint64_t earliest = 0;
            uint64_t latestVideo = 0;
            const QByteArray block = encoder->deliverAvailableMPEG2TSData(earliest, latestVideo);
            const qsizetype take = std::min(qsizetype(missing), block.size());
            out.append(block.constData(), take);
            if (startTime == 0) startTime = earliest;
            QByteArray rest = take < block.size() ? block.mid(take) : QByteArray();
            stream_.with([&](Stream& s) {
                if (!rest.isEmpty()) s.tsDataToDeliver = std::move(rest);
                s.tsDataToDeliverEarliestCaptureTime = earliest;
            });
        }
        warnIfLate(startTime);
        finish(std::move(out), startTime);
    });
}

void MPEG2TSDataProvider::stopOperation()
{
    terminateOperation_.store(true);
    // Ends every wait of the encoder at once, so the step below never waits for long.
    if (const std::shared_ptr<MPEG2TSEncoder> encoder = mpeg2tsEncoder()) encoder->setIsTerminated();
    bool released = false;
    serialQueue_.sync([this, &released]() {
        std::shared_ptr<MPEG2TSEncoder> encoder = mpeg2tsEncoder();
        if (!encoder) return;
        encoder->setIsTerminated();
        while (encoder->isGenerating()) std::this_thread::sleep_for(kStopPollStep);
        stream_.set(Stream{});  // the old group goes outside the lock
        released = true;
    });
    if (released) emit mpeg2tsEncoderChanged();
}
