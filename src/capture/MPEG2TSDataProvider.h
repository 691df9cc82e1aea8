// The pull interface of the live MPEG-TS stream of one mirroring session. It owns the
// session's MPEG2TSEncoder, drives it while a reader waits, hands out whole 188-byte
// packets, keeps what a read could not take for the next read, holds data back for devices
// that need it, and logs when the stream falls behind real time.
//
// Every read is answered through a completion that runs on the provider's own serial queue
// "MPEG2TSDataProviderSerialQueue", where all waiting happens: the caller's thread (the HTTP
// server's connection thread) is never held. A waiting read sleeps until the encoder's run
// that writes its data wakes it, so each frame's packets are handed on as soon as they
// exist. Reads are answered in the order they were made. stopOperation() completes every
// waiting read with no data.
//
// Release the provider from any thread except its own queue (a completion must not hold
// the last reference). The encoder and the leftover are read from any thread (bufferedBytes,
// mpeg2tsEncoder) and changed on the queue, as one guarded group.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Guarded.h"
#include "platform/SerialQueue.h"

class MPEG2TSEncoder;

class MPEG2TSDataProvider : public QObject {
    Q_OBJECT
public:
    // std::nullopt: no data (stopped, or no packets ready for a non-waiting read); the engine
    // then sends null packets. An empty array is a valid (empty) answer.
    using DataCompletion = std::function<void(std::optional<QByteArray> data)>;
    // The segment (possibly empty; std::nullopt when stopped) and its duration in seconds
    // (the duration passed in when it could not be computed).
    using SegmentCompletion = std::function<void(std::optional<QByteArray> segment, double duration)>;
    // Exactly size / 188 packets (empty when stopped) and the earliest capture time of the
    // data in host nanoseconds (0 when stopped).
    using CopyOutCompletion = std::function<void(QByteArray packets, uint64_t startTime)>;
    // The current device's alias, asked by the byte read for the hold-back rule.
    using AliasSource = std::function<QString()>;

    // Session provider: audio on as the audio-device manager says (captured sound, or the
    // silent stream), the device alias from the application's device manager.
    MPEG2TSDataProvider();
    // Provider for a host that knows both (tests, the synthetic source).
    MPEG2TSDataProvider(bool enableAudio, AliasSource currentDeviceAlias);
    ~MPEG2TSDataProvider() override;  // stopOperation()

    // size / 188 null packets; empty for sizes below 188.
    static QByteArray nullTSPacketsOfSize(uint64_t size);

    // Live read: up to maxLength bytes (rounded down to whole packets).
    void tsDataOfMaxLength(uint64_t maxLength, DataCompletion completion);
    // One HLS segment; `duration` is what the caller expects (seconds).
    void tsDataSegmentOfDuration(double duration, SegmentCompletion completion);
    // Exactly size / 188 packets, waiting until they exist.
    void deliverTSDataTo(uint32_t size, CopyOutCompletion completion);

    // Leftover bytes plus everything the encoder holds.
    uint64_t bufferedBytes() const;
    void resetStream();
    // A reader is about to join the stream: the encoder makes its next picture a key frame
    // (with the parameter sets), where the new reader starts. One-shot: the encoder takes the
    // request (pipeline links' takeForceKeyFrameOnce) and clears it.
    void requestKeyFrame() { keyFrameRequested_.store(true); }
    bool takeKeyFrameRequest() { return keyFrameRequested_.exchange(false); }
    // Ends the provider: waiting reads complete with no data at once, then the encoder is
    // released. Later reads get no data. Safe to call twice.
    void stopOperation();

    // The session's encoder; null once stopped.
    std::shared_ptr<MPEG2TSEncoder> mpeg2tsEncoder() const;

    // YES at creation: the byte read always waits for data. NO: once 1.5 s of stream was
    // handed out, a read that finds too little answers at once with no data.
    bool isWaitingForStreamData() const { return isWaitingForStreamData_.load(); }
    void setIsWaitingForStreamData(bool waiting) { isWaitingForStreamData_.store(waiting); }
    uint32_t framesPerSecond() const { return framesPerSecond_; }
    double deliveredDataSeconds() const { return deliveredDataSeconds_.load(); }

signals:
    // The encoder went away (stopOperation).
    void mpeg2tsEncoderChanged();

private:
    std::optional<QByteArray> readBytes(uint64_t length);  // on serialQueue_
    bool waitForBlock(MPEG2TSEncoder& encoder, uint32_t minBytes);
    void holdBackAndWarn();
    void warnIfLate(uint64_t earliestCaptureTime);

    static constexpr uint32_t kFramesPerSecond = 30;  // the live stream's frame rate, for HLS durations

    const uint32_t framesPerSecond_ = kFramesPerSecond;
    AliasSource currentDeviceAlias_;
    std::atomic<bool> terminateOperation_{false};
    std::atomic<bool> isWaitingForStreamData_{true};
    std::atomic<double> deliveredDataSeconds_{0};
    std::atomic<bool> keyFrameRequested_{false};

    struct Stream {
        std::shared_ptr<MPEG2TSEncoder> encoder;  // null once stopped
        QByteArray tsDataToDeliver;               // the leftover
        uint64_t tsDataToDeliverEarliestCaptureTime = 0;
    };
    orv::Guarded<Stream> stream_;

    orv::SerialQueue serialQueue_{QStringLiteral("MPEG2TSDataProviderSerialQueue")};
};
