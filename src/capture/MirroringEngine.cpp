#include "capture/MirroringEngine.h"

#include <utility>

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
    std::lock_guard lock(mutex_);
    return currentState_;
}

void MirroringEngine::changeCurrentStateTo(int32_t state)
{
    {
        std::lock_guard lock(mutex_);
        if (currentState_ == state) return;
        currentState_ = state;
    }
    emit currentStateChanged(state);
}

uint32_t MirroringEngine::capturedDisplayID() const
{
    std::lock_guard lock(mutex_);
    return capturedDisplayID_;
}

void MirroringEngine::setCapturedDisplayID(uint32_t displayID)
{
    {
        std::lock_guard lock(mutex_);
        capturedDisplayID_ = displayID;
    }
    emit capturedDisplayIDChanged(displayID);
}

int64_t MirroringEngine::capturedWindowNumber() const
{
    std::lock_guard lock(mutex_);
    return capturedWindowNumber_;
}

void MirroringEngine::setCapturedWindowNumber(int64_t windowNumber)
{
    {
        std::lock_guard lock(mutex_);
        capturedWindowNumber_ = windowNumber;
    }
    emit capturedWindowNumberChanged(windowNumber);
}

std::shared_ptr<SampleProcessor> MirroringEngine::sampleProcessor() const
{
    return readSlot(sampleProcessor_);
}

void MirroringEngine::setSampleProcessor(std::shared_ptr<SampleProcessor> processor)
{
    writeSlot(sampleProcessor_, std::move(processor));
    emit sampleProcessorChanged();
}

std::shared_ptr<MPEG2TSDataProvider> MirroringEngine::tsDataProvider() const
{
    return readSlot(tsDataProvider_);
}

void MirroringEngine::setTsDataProvider(std::shared_ptr<MPEG2TSDataProvider> provider)
{
    writeSlot(tsDataProvider_, std::move(provider));
    emit tsDataProviderChanged();
}

std::shared_ptr<FFmpegMuxer> MirroringEngine::ffmpegMuxer() const
{
    return readSlot(ffmpegMuxer_);
}

void MirroringEngine::setFfmpegMuxer(std::shared_ptr<FFmpegMuxer> muxer)
{
    writeSlot(ffmpegMuxer_, std::move(muxer));
}

std::shared_ptr<CaptureEngine> MirroringEngine::captureEngine() const
{
    return readSlot(captureEngine_);
}

void MirroringEngine::setCaptureEngine(std::shared_ptr<CaptureEngine> engine)
{
    writeSlot(captureEngine_, std::move(engine));
    emit captureEngineChanged();
}

QDateTime MirroringEngine::lastTrackPositionUpdateTime() const
{
    std::lock_guard lock(mutex_);
    return lastTrackPositionUpdateTime_;
}

void MirroringEngine::setLastTrackPositionUpdateTime(const QDateTime& time)
{
    std::lock_guard lock(mutex_);
    lastTrackPositionUpdateTime_ = time;
}

QDateTime MirroringEngine::lastTvDataRequestTime() const
{
    std::lock_guard lock(mutex_);
    return lastTvDataRequestTime_;
}

void MirroringEngine::setLastTvDataRequestTime(const QDateTime& time)
{
    std::lock_guard lock(mutex_);
    lastTvDataRequestTime_ = time;
}

double MirroringEngine::mirroringDuration() const
{
    std::lock_guard lock(mutex_);
    return mirroringDuration_;
}

void MirroringEngine::setMirroringDuration(double seconds)
{
    {
        std::lock_guard lock(mutex_);
        mirroringDuration_ = seconds;
    }
    emit mirroringDurationChanged(seconds);
}

QByteArray MirroringEngine::nextTsPackets(uint64_t maxBytes)
{
    return QByteArray();
}
