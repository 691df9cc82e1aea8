#include "capture/FrameManager.h"

#include "platform/Check.h"

FrameManager::~FrameManager()
{
    terminate();
}

void FrameManager::pushVideoFrame(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t captureTime,
                                  uint64_t pts, bool isNewHLSSegment)
{
    orv::MutexLock lock(videoMutex_);
    if (isTerminated_.load()) return;  // refused; `data` is freed here
    auto chunk = std::make_unique<DataChunk>();
    chunk->data = std::move(data);
    chunk->size = size;
    chunk->captureTime = captureTime;
    chunk->pts = pts;
    chunk->isNewHLSSegment = isNewHLSSegment;
    videoChunks_.push_back(std::move(chunk));
    bufferedVideoBytes_.fetch_add(size);
    publishVideoFront();
}

void FrameManager::pushAudioDataChunk(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t captureTime,
                                      uint64_t pts)
{
    orv::MutexLock lock(audioMutex_);
    if (isTerminated_.load()) return;
    auto chunk = std::make_unique<DataChunk>();
    chunk->data = std::move(data);
    chunk->size = size;
    chunk->captureTime = captureTime;
    chunk->pts = pts;
    audioChunks_.push_back(std::move(chunk));
    bufferedAudioBytes_.fetch_add(size);
    publishAudioFront();
}

std::unique_ptr<DataChunk> FrameManager::popVideoFrame()
{
    orv::MutexLock lock(videoMutex_);
    if (isTerminated_.load() || videoChunks_.empty()) return nullptr;
    std::unique_ptr<DataChunk> chunk = std::move(videoChunks_.front());
    videoChunks_.pop_front();
    ORNX_CHECK(bufferedVideoBytes_.load() >= chunk->size);
    bufferedVideoBytes_.fetch_sub(chunk->size);
    publishVideoFront();
    return chunk;
}

std::unique_ptr<DataChunk> FrameManager::popAudioDataChunk()
{
    orv::MutexLock lock(audioMutex_);
    if (isTerminated_.load() || audioChunks_.empty()) return nullptr;
    std::unique_ptr<DataChunk> chunk = std::move(audioChunks_.front());
    audioChunks_.pop_front();
    ORNX_CHECK(bufferedAudioBytes_.load() >= chunk->size);
    bufferedAudioBytes_.fetch_sub(chunk->size);
    publishAudioFront();
    return chunk;
}

void FrameManager::terminate()
{
    orv::MutexLock videoLock(videoMutex_);
    orv::MutexLock audioLock(audioMutex_);
    isTerminated_.store(true);
    videoChunks_.clear();
    audioChunks_.clear();
    bufferedVideoBytes_.store(0);
    bufferedAudioBytes_.store(0);
    publishVideoFront();
    publishAudioFront();
}

void FrameManager::publishVideoFront()
{
    videoChunkCount_.store(videoChunks_.size());
    // The flag before the time: a reader that sees a front time then sees its flag.
    frontVideoIsNewHLSSegment_.store(!videoChunks_.empty() && videoChunks_.front()->isNewHLSSegment);
    frontVideoCaptureTime_.store(videoChunks_.empty() ? 0 : videoChunks_.front()->captureTime);
}

void FrameManager::publishAudioFront()
{
    audioChunkCount_.store(audioChunks_.size());
    frontAudioCaptureTime_.store(audioChunks_.empty() ? 0 : audioChunks_.front()->captureTime);
}
