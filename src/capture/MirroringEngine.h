// The mirroring session engine: runs one screen-mirroring session at a time, owns the
// per-session pipeline objects, and is the SDK's host delegate and a transport-stream source.
//
// Per-session objects find each other through this singleton: the capture, encoder, muxer,
// audio and data-provider code read sampleProcessor(), tsDataProvider(), ffmpegMuxer() and
// captureEngine() (empty outside a session) instead of holding references to each other, and
// test for nullptr before use. The session's fields are one guarded group, so any thread gets
// a whole shared_ptr that keeps the object alive while it uses it.
#pragma once
#include <QDateTime>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "ORNXCommon/OrvantideDelegate.h"
#include "ORNXCommon/StreamSource.h"
#include "platform/Guarded.h"

class CaptureEngine;
class FFmpegMuxer;
class MPEG2TSDataProvider;
class SampleProcessor;

class MirroringEngine : public QObject, public OrvantideDelegate, public StreamSource {
    Q_OBJECT
public:
    enum State : int32_t {
        MirroringEngineStateIdle = 1,
        MirroringEngineStateStarting = 2,
        MirroringEngineStateMirroring = 3,
        MirroringEngineStateStopping = 4,
    };
    enum Error : int32_t {
        MirroringErrorTrackPositionTimeout = 101,
        MirroringErrorNewDataRequestsTimeout = 102,
        MirroringErrorNoDataRequestsTimeout = 103,
        MirroringErrorStartPlaybackTimeout = 104,
        MirroringErrorPlaybackFailed = 105,
        MirroringErrorScreenCaptureFailed = 106,
        MirroringErrorAudioCaptureFailed = 107,
    };

    // The one engine, created on first use (thread-safe), never destroyed.
    static std::shared_ptr<MirroringEngine> sharedInstance();
    ~MirroringEngine() override;

    // Session state, read and changed under the engine's lock.
    int32_t currentState() const;
    // Stores a different state and announces it (currentStateChanged, on the calling thread).
    void changeCurrentStateTo(int32_t state);

    // Capture source: display id (0 at creation) and window number (-1: none, capture the display).
    uint32_t capturedDisplayID() const;
    void setCapturedDisplayID(uint32_t displayID);
    int64_t capturedWindowNumber() const;
    void setCapturedWindowNumber(int64_t windowNumber);

    // Per-session objects (nullptr outside a session). The session code sets them; the frame
    // processor sets ffmpegMuxer when it creates the muxer of a CMAF device.
    std::shared_ptr<SampleProcessor> sampleProcessor() const;
    void setSampleProcessor(std::shared_ptr<SampleProcessor> processor);
    std::shared_ptr<MPEG2TSDataProvider> tsDataProvider() const;
    void setTsDataProvider(std::shared_ptr<MPEG2TSDataProvider> provider);
    std::shared_ptr<FFmpegMuxer> ffmpegMuxer() const;
    void setFfmpegMuxer(std::shared_ptr<FFmpegMuxer> muxer);
    std::shared_ptr<CaptureEngine> captureEngine() const;
    void setCaptureEngine(std::shared_ptr<CaptureEngine> engine);

    // Times of the last playback-position update and the last stream-data request (null: none).
    QDateTime lastTrackPositionUpdateTime() const;
    void setLastTrackPositionUpdateTime(const QDateTime& time);
    QDateTime lastTvDataRequestTime() const;
    void setLastTvDataRequestTime(const QDateTime& time);

    // Seconds since the session started; 0 outside a session.
    double mirroringDuration() const;
    void setMirroringDuration(double seconds);

    // Chooses the stream height for the captured source (720 or 1080) and stores it in
    // "videoStreamHeight".
    void defineTargetStreamResolution();

    // Ends the session's capture side: the capture engine stops and is released, the frame
    // processor and the data provider likewise, the state returns to idle; then `completion`
    // runs on the main thread. Main thread.
    void stopMirroringWithCompletionBlock(std::function<void()> completion);

    // StreamSource: the session's packets (none until a session produces them).
    QByteArray nextTsPackets(uint64_t maxBytes) override;

signals:
    void currentStateChanged(int32_t state);
    void capturedDisplayIDChanged(uint32_t displayID);
    void capturedWindowNumberChanged(int64_t windowNumber);
    void sampleProcessorChanged();
    void tsDataProviderChanged();
    void captureEngineChanged();
    void mirroringDurationChanged(double seconds);

private:
    struct Session {
        int32_t currentState = MirroringEngineStateIdle;
        uint32_t capturedDisplayID = 0;
        int64_t capturedWindowNumber = -1;
        std::shared_ptr<SampleProcessor> sampleProcessor;
        std::shared_ptr<MPEG2TSDataProvider> tsDataProvider;
        std::shared_ptr<FFmpegMuxer> ffmpegMuxer;
        std::shared_ptr<CaptureEngine> captureEngine;
        QDateTime lastTrackPositionUpdateTime;
        QDateTime lastTvDataRequestTime;
        double mirroringDuration = 0;
    };

    MirroringEngine();
    // Stores `value` in the field; the old value is released outside the lock (its
    // destructor may stop queues).
    template <class T>
    void store(T Session::*field, T value)
    {
        session_.with([&](Session& s) { std::swap(s.*field, value); });
    }

    orv::Guarded<Session> session_;
};
