#include "capture/EnginePipelineLinks.h"

#include "capture/AudioManager.h"
#include "capture/DeviceManager.h"
#include "capture/DevicesAndMedia.h"
#include "capture/FFmpegMuxer.h"
#include "capture/H264Encoder.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/MPEG2TSEncoder.h"
#include "capture/MirroringEngine.h"
#include "capture/SampleProcessor.h"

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
    // The frame processor holds the origin for every road (TS, CMAF, HLS).
    const auto processor = MirroringEngine::sharedInstance()->sampleProcessor();
    if (!processor) return std::nullopt;
    StreamOrigin origin;
    origin.startPlaybackTime = processor->startPlaybackTime();
    origin.playbackAccelerationAccumulatedTime = processor->playbackAccelerationAccumulatedTime();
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
    // The muxer's request (CMAF) or a joining reader's (transport stream); a forced key frame
    // answers both, so both are cleared.
    const auto engine = MirroringEngine::sharedInstance();
    const auto muxer = engine->ffmpegMuxer();
    const auto provider = engine->tsDataProvider();
    const bool muxerRequest = muxer && muxer->takeForceKeyFrameOnce();
    const bool readerRequest = provider && provider->takeKeyFrameRequest();
    return muxerRequest || readerRequest;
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
    if (!generatePackets) return true;
    encoder->generateMPEG2TSPackets(0);
    // A frame still queued waits for sound of its time. When the session's sound is the
    // silent stream, that sound is made at once (its arrival runs the encoder again).
    const uint64_t held = encoder->frameManager().frontVideoCaptureTime();
    if (held != 0 && encoder->enableAudio())
        if (const auto processor = MirroringEngine::sharedInstance()->sampleProcessor())
            if (const auto manager = processor->audioManager()) manager->deliverSilentAudioThrough(held);
    return true;
}

bool EnginePipelineLinks::pushVideoToMuxer(CompressedVideoFrame&& frame)
{
    const auto engine = MirroringEngine::sharedInstance();
    const auto muxer = engine->ffmpegMuxer();
    if (!muxer) return false;
    // The hardware encoder's frames are muxed at once; the software encoder's go the byte road,
    // which the muxer delays for it.
    const auto processor = engine->sampleProcessor();
    const auto encoder = processor ? processor->h264Encoder() : nullptr;
    if (encoder && encoder->isHWAccelerated()) {
        muxer->pushVideoFrame(std::move(frame));
    } else {
        muxer->pushVideoFrame(std::move(frame.data), frame.size, frame.captureTimeNs, frame.ptsNs,
                              std::move(frame.extradata), frame.isKeyFrame);
    }
    return true;
}

bool EnginePipelineLinks::pushAudioToTSEncoder(AudioDataChunk&& chunk)
{
    auto encoder = tsEncoder();
    if (!encoder) return false;
    encoder->frameManager().pushAudioDataChunk(std::move(chunk.data), chunk.size, chunk.captureTimeNs,
                                               chunk.ptsNs);
    // A queued frame may be waiting for this sound: write what can go now.
    if (encoder->frameManager().frontVideoCaptureTime() != 0) encoder->generateMPEG2TSPackets(0);
    return true;
}

bool EnginePipelineLinks::pushAudioToMuxer(AudioDataChunk&& chunk)
{
    const auto muxer = MirroringEngine::sharedInstance()->ffmpegMuxer();
    if (!muxer) return false;
    muxer->pushAudioDataChunk(std::move(chunk));
    return true;
}
