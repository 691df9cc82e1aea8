#include "capture/DirectPipelineLinks.h"

#include <utility>

void DirectPipelineLinks::setStreamOrigin(std::optional<StreamOrigin> origin)
{
    std::lock_guard lock(mutex_);
    origin_ = origin;
}

void DirectPipelineLinks::setStartPlaybackTime(uint64_t ns)
{
    std::lock_guard lock(mutex_);
    if (!origin_) origin_ = StreamOrigin{};
    origin_->startPlaybackTime = ns;
}

void DirectPipelineLinks::setPlaybackAccelerationAccumulatedTime(uint64_t ns)
{
    std::lock_guard lock(mutex_);
    if (!origin_) origin_ = StreamOrigin{};
    origin_->playbackAccelerationAccumulatedTime = ns;
}

void DirectPipelineLinks::setRoute(Route route)
{
    std::lock_guard lock(mutex_);
    route_ = route;
}

void DirectPipelineLinks::setCurrentDeviceCMAF(bool cmaf)
{
    std::lock_guard lock(mutex_);
    cmaf_ = cmaf;
}

void DirectPipelineLinks::setCurrentDeviceHLS(bool hls)
{
    std::lock_guard lock(mutex_);
    hls_ = hls;
}

void DirectPipelineLinks::setCurrentDeviceAlias(const QString& alias)
{
    std::lock_guard lock(mutex_);
    alias_ = alias;
}

void DirectPipelineLinks::setTransportState(int state)
{
    std::lock_guard lock(mutex_);
    transportState_ = state;
}

void DirectPipelineLinks::requestKeyFrameOnce()
{
    std::lock_guard lock(mutex_);
    forceKeyFrameOnce_ = true;
}

void DirectPipelineLinks::setVideoHandler(VideoHandler handler)
{
    std::lock_guard lock(mutex_);
    videoHandler_ = std::move(handler);
}

void DirectPipelineLinks::setAudioHandler(AudioHandler handler)
{
    std::lock_guard lock(mutex_);
    audioHandler_ = std::move(handler);
}

bool DirectPipelineLinks::lastGeneratePackets() const
{
    std::lock_guard lock(mutex_);
    return lastGeneratePackets_;
}

std::optional<MediaPipelineLinks::StreamOrigin> DirectPipelineLinks::streamOrigin() const
{
    std::lock_guard lock(mutex_);
    return origin_;
}

bool DirectPipelineLinks::isCurrentDeviceCMAF() const
{
    std::lock_guard lock(mutex_);
    return cmaf_;
}

bool DirectPipelineLinks::isCurrentDeviceHLS() const
{
    std::lock_guard lock(mutex_);
    return hls_;
}

QString DirectPipelineLinks::currentDeviceAlias() const
{
    std::lock_guard lock(mutex_);
    return alias_;
}

int DirectPipelineLinks::transportState() const
{
    std::lock_guard lock(mutex_);
    return transportState_;
}

bool DirectPipelineLinks::takeForceKeyFrameOnce()
{
    std::lock_guard lock(mutex_);
    if (route_ != Route::Muxer) return false;
    return std::exchange(forceKeyFrameOnce_, false);
}

bool DirectPipelineLinks::hasTSEncoder() const
{
    std::lock_guard lock(mutex_);
    return route_ == Route::TransportStream && (videoHandler_ || audioHandler_);
}

bool DirectPipelineLinks::hasMuxer() const
{
    std::lock_guard lock(mutex_);
    return route_ == Route::Muxer && (videoHandler_ || audioHandler_);
}

DirectPipelineLinks::VideoHandler DirectPipelineLinks::videoHandlerFor(Route route) const
{
    std::lock_guard lock(mutex_);
    return route_ == route ? videoHandler_ : VideoHandler{};
}

DirectPipelineLinks::AudioHandler DirectPipelineLinks::audioHandlerFor(Route route) const
{
    std::lock_guard lock(mutex_);
    return route_ == route ? audioHandler_ : AudioHandler{};
}

bool DirectPipelineLinks::pushVideoToTSEncoder(CompressedVideoFrame&& frame, bool generatePackets)
{
    auto handler = videoHandlerFor(Route::TransportStream);
    if (!handler) return false;
    {
        std::lock_guard lock(mutex_);
        lastGeneratePackets_ = generatePackets;
    }
    handler(std::move(frame));  // outside the lock: the handler may call back in
    return true;
}

bool DirectPipelineLinks::pushVideoToMuxer(CompressedVideoFrame&& frame)
{
    auto handler = videoHandlerFor(Route::Muxer);
    if (!handler) return false;
    handler(std::move(frame));
    return true;
}

bool DirectPipelineLinks::pushAudioToTSEncoder(AudioDataChunk&& chunk)
{
    auto handler = audioHandlerFor(Route::TransportStream);
    if (!handler) return false;
    handler(std::move(chunk));
    return true;
}

bool DirectPipelineLinks::pushAudioToMuxer(AudioDataChunk&& chunk)
{
    auto handler = audioHandlerFor(Route::Muxer);
    if (!handler) return false;
    handler(std::move(chunk));
    return true;
}
