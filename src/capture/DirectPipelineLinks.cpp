#include "capture/DirectPipelineLinks.h"

#include <utility>

MediaPipelineLinks::StreamOrigin& DirectPipelineLinks::originOf(Answers& a)
{
    if (!a.origin) a.origin = StreamOrigin{};
    return *a.origin;
}

void DirectPipelineLinks::setStreamOrigin(std::optional<StreamOrigin> origin)
{
    answers_.with([&](Answers& a) { a.origin = origin; });
}

void DirectPipelineLinks::setStartPlaybackTime(uint64_t ns)
{
    answers_.with([&](Answers& a) { originOf(a).startPlaybackTime = ns; });
}

void DirectPipelineLinks::setPlaybackAccelerationAccumulatedTime(uint64_t ns)
{
    answers_.with([&](Answers& a) { originOf(a).playbackAccelerationAccumulatedTime = ns; });
}

void DirectPipelineLinks::setRoute(Route route)
{
    answers_.with([&](Answers& a) { a.route = route; });
}

void DirectPipelineLinks::setCurrentDeviceCMAF(bool cmaf)
{
    answers_.with([&](Answers& a) { a.cmaf = cmaf; });
}

void DirectPipelineLinks::setCurrentDeviceHLS(bool hls)
{
    answers_.with([&](Answers& a) { a.hls = hls; });
}

void DirectPipelineLinks::setCurrentDeviceAlias(const QString& alias)
{
    answers_.with([&](Answers& a) { a.alias = alias; });
}

void DirectPipelineLinks::setTransportState(int state)
{
    answers_.with([&](Answers& a) { a.transportState = state; });
}

void DirectPipelineLinks::requestKeyFrameOnce()
{
    answers_.with([](Answers& a) { a.forceKeyFrameOnce = true; });
}

void DirectPipelineLinks::setVideoHandler(VideoHandler handler)
{
    // The old handler is destroyed outside the lock (it may hold what calls back in).
    answers_.with([&](Answers& a) { std::swap(a.videoHandler, handler); });
}

void DirectPipelineLinks::setAudioHandler(AudioHandler handler)
{
    answers_.with([&](Answers& a) { std::swap(a.audioHandler, handler); });
}

bool DirectPipelineLinks::lastGeneratePackets() const
{
    return answers_.get(&Answers::lastGeneratePackets);
}

std::optional<MediaPipelineLinks::StreamOrigin> DirectPipelineLinks::streamOrigin() const
{
    return answers_.get(&Answers::origin);
}

bool DirectPipelineLinks::isCurrentDeviceCMAF() const
{
    return answers_.get(&Answers::cmaf);
}

bool DirectPipelineLinks::isCurrentDeviceHLS() const
{
    return answers_.get(&Answers::hls);
}

QString DirectPipelineLinks::currentDeviceAlias() const
{
    return answers_.get(&Answers::alias);
}

int DirectPipelineLinks::transportState() const
{
    return answers_.get(&Answers::transportState);
}

bool DirectPipelineLinks::takeForceKeyFrameOnce()
{
    return answers_.with([](Answers& a) { return std::exchange(a.forceKeyFrameOnce, false); });
}

bool DirectPipelineLinks::hasTSEncoder() const
{
    return answers_.read([](const Answers& a) {
        return a.route == Route::TransportStream && (a.videoHandler || a.audioHandler);
    });
}

bool DirectPipelineLinks::hasMuxer() const
{
    return answers_.read(
        [](const Answers& a) { return a.route == Route::Muxer && (a.videoHandler || a.audioHandler); });
}

DirectPipelineLinks::VideoHandler DirectPipelineLinks::videoHandlerFor(Route route) const
{
    return answers_.read(
        [&](const Answers& a) { return a.route == route ? a.videoHandler : VideoHandler{}; });
}

DirectPipelineLinks::AudioHandler DirectPipelineLinks::audioHandlerFor(Route route) const
{
    return answers_.read(
        [&](const Answers& a) { return a.route == route ? a.audioHandler : AudioHandler{}; });
}

bool DirectPipelineLinks::pushVideoToTSEncoder(CompressedVideoFrame&& frame, bool generatePackets)
{
    auto handler = videoHandlerFor(Route::TransportStream);
    if (!handler) return false;
    answers_.with([&](Answers& a) { a.lastGeneratePackets = generatePackets; });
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
