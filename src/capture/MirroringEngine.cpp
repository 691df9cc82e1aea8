#include "capture/MirroringEngine.h"

#include <utility>

#include "ORNXCommon/ORNXLog.h"
#include "capture/CaptureEngine.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/SampleProcessor.h"
#include "capture/StreamResolutionRules.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"

std::shared_ptr<MirroringEngine> MirroringEngine::sharedInstance()
{
    // Never destroyed: the HTTP connection queue and the pipeline queues may read it until exit.
    static auto* instance = new std::shared_ptr<MirroringEngine>(new MirroringEngine());
    return *instance;
}

MirroringEngine::MirroringEngine() = default;
MirroringEngine::~MirroringEngine() = default;

int32_t MirroringEngine::currentState() const
{
    return session_.get(&Session::currentState);
}

void MirroringEngine::changeCurrentStateTo(int32_t state)
{
    if (session_.assign(&Session::currentState, state)) emit currentStateChanged(state);
}

uint32_t MirroringEngine::capturedDisplayID() const
{
    return session_.get(&Session::capturedDisplayID);
}

void MirroringEngine::setCapturedDisplayID(uint32_t displayID)
{
    store(&Session::capturedDisplayID, displayID);
    emit capturedDisplayIDChanged(displayID);
}

int64_t MirroringEngine::capturedWindowNumber() const
{
    return session_.get(&Session::capturedWindowNumber);
}

void MirroringEngine::setCapturedWindowNumber(int64_t windowNumber)
{
    store(&Session::capturedWindowNumber, windowNumber);
    emit capturedWindowNumberChanged(windowNumber);
}

std::shared_ptr<SampleProcessor> MirroringEngine::sampleProcessor() const
{
    return session_.get(&Session::sampleProcessor);
}

void MirroringEngine::setSampleProcessor(std::shared_ptr<SampleProcessor> processor)
{
    store(&Session::sampleProcessor, std::move(processor));
    emit sampleProcessorChanged();
}

std::shared_ptr<MPEG2TSDataProvider> MirroringEngine::tsDataProvider() const
{
    return session_.get(&Session::tsDataProvider);
}

void MirroringEngine::setTsDataProvider(std::shared_ptr<MPEG2TSDataProvider> provider)
{
    store(&Session::tsDataProvider, std::move(provider));
    emit tsDataProviderChanged();
}

std::shared_ptr<FFmpegMuxer> MirroringEngine::ffmpegMuxer() const
{
    return session_.get(&Session::ffmpegMuxer);
}

void MirroringEngine::setFfmpegMuxer(std::shared_ptr<FFmpegMuxer> muxer)
{
    store(&Session::ffmpegMuxer, std::move(muxer));
}

std::shared_ptr<CaptureEngine> MirroringEngine::captureEngine() const
{
    return session_.get(&Session::captureEngine);
}

void MirroringEngine::setCaptureEngine(std::shared_ptr<CaptureEngine> engine)
{
    store(&Session::captureEngine, std::move(engine));
    emit captureEngineChanged();
}

QDateTime MirroringEngine::lastTrackPositionUpdateTime() const
{
    return session_.get(&Session::lastTrackPositionUpdateTime);
}

void MirroringEngine::setLastTrackPositionUpdateTime(const QDateTime& time)
{
    store(&Session::lastTrackPositionUpdateTime, time);
}

QDateTime MirroringEngine::lastTvDataRequestTime() const
{
    return session_.get(&Session::lastTvDataRequestTime);
}

void MirroringEngine::setLastTvDataRequestTime(const QDateTime& time)
{
    store(&Session::lastTvDataRequestTime, time);
}

double MirroringEngine::mirroringDuration() const
{
    return session_.get(&Session::mirroringDuration);
}

void MirroringEngine::setMirroringDuration(double seconds)
{
    store(&Session::mirroringDuration, seconds);
    emit mirroringDurationChanged(seconds);
}

QByteArray MirroringEngine::nextTsPackets(uint64_t maxBytes)
{
    return QByteArray();
}

void MirroringEngine::defineTargetStreamResolution()
{
    const bool mirroringWindow = capturedWindowNumber() != -1;
    const uint32_t displayLimit =
        mirroringWindow ? 1080 : CaptureEngine::maxCaptureResolutionForDisplay(capturedDisplayID());
    const uint32_t height = StreamResolutionRules::targetStreamHeight(
        mirroringWindow, displayLimit, CaptureEngine::isHardwareSuitableFor1080pStream());
    ORNXLog(this, QStringLiteral("Set the video stream resolution %1p").arg(height));
    orv::Settings::standard().setValue(QStringLiteral("videoStreamHeight"), height);
}

void MirroringEngine::stopMirroringWithCompletionBlock(std::function<void()> completion)
{
    // The capture side's teardown; the session's own stop road (device, timers, delays) is
    // built over it.
    changeCurrentStateTo(MirroringEngineStateStopping);
    if (auto capture = captureEngine()) {
        capture->stopCapture();
        setCaptureEngine(nullptr);
    }
    if (auto processor = sampleProcessor()) {
        processor->stopOperation();
        setSampleProcessor(nullptr);
    }
    if (auto provider = tsDataProvider()) {
        provider->stopOperation();
        setTsDataProvider(nullptr);
    }
    changeCurrentStateTo(MirroringEngineStateIdle);
    if (completion) orv::MainThread::post(std::move(completion));
}
