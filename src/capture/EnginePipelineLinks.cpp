#include "capture/EnginePipelineLinks.h"

#include "capture/DeviceManager.h"
#include "capture/DevicesAndMedia.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/MPEG2TSEncoder.h"
#include "capture/MirroringEngine.h"

std::shared_ptr<MediaPipelineLinks> MediaPipelineLinks::session()
{
    // Stateless: every call reads the engine, so one object serves every session.
    static const std::shared_ptr<MediaPipelineLinks> links = std::make_shared<EnginePipelineLinks>();
    return links;
}

std::shared_ptr<MPEG2TSEncoder> EnginePipelineLinks::tsEncoder()
{
    auto provider = MirroringEngine::sharedInstance()->tsDataProvider();
    return provider ? provider->mpeg2tsEncoder() : nullptr;
}

std::optional<MediaPipelineLinks::StreamOrigin> EnginePipelineLinks::streamOrigin() const
{
    if (!MirroringEngine::sharedInstance()->sampleProcessor()) return std::nullopt;
    // The frame processor mirrors both times into the session's TS encoder whenever they
    // change; a session without one (CMAF) has not delivered through this road yet.
    StreamOrigin origin;
    if (auto encoder = tsEncoder()) {
        origin.startPlaybackTime = encoder->startPlaybackTime();
        origin.playbackAccelerationAccumulatedTime = encoder->playbackAccelerationAccumulatedTime();
    }
    return origin;
}

bool EnginePipelineLinks::isCurrentDeviceCMAF() const
{
    return DeviceManager::sessionDeviceIsCMAF();
}

bool EnginePipelineLinks::isCurrentDeviceHLS() const
{
    return DeviceManager::sessionDeviceIsHLS();
}

QString EnginePipelineLinks::currentDeviceAlias() const
{
    return DeviceManager::sessionDeviceAlias();
}

int EnginePipelineLinks::transportState() const
{
    return DevicesAndMedia::transportState();
}

bool EnginePipelineLinks::takeForceKeyFrameOnce()
{
    // The CMAF muxer's request; the muxer is not part of this build yet.
    return false;
}

bool EnginePipelineLinks::hasTSEncoder() const
{
    return tsEncoder() != nullptr;
}

bool EnginePipelineLinks::hasMuxer() const
{
    return MirroringEngine::sharedInstance()->ffmpegMuxer() != nullptr;
}

bool EnginePipelineLinks::pushVideoToTSEncoder(CompressedVideoFrame&& frame, bool generatePackets)
{
    auto encoder = tsEncoder();
    if (!encoder) return false;
    encoder->frameManager().pushVideoFrame(std::move(frame.data), frame.size, frame.captureTimeNs,
                                           frame.ptsNs, frame.isNewHLSSegment);
    if (generatePackets) encoder->generateMPEG2TSPackets(0);
    return true;
}

bool EnginePipelineLinks::pushVideoToMuxer(CompressedVideoFrame&&)
{
    return false;  // no CMAF muxer in this build yet
}

bool EnginePipelineLinks::pushAudioToTSEncoder(AudioDataChunk&& chunk)
{
    auto encoder = tsEncoder();
    if (!encoder) return false;
    encoder->frameManager().pushAudioDataChunk(std::move(chunk.data), chunk.size, chunk.captureTimeNs,
                                               chunk.ptsNs);
    return true;
}

bool EnginePipelineLinks::pushAudioToMuxer(AudioDataChunk&&)
{
    return false;  // no CMAF muxer in this build yet
}
