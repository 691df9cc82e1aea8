#include "ServeLinks.h"

#include <cstring>

#include "capture/ADTSFraming.h"
#include "capture/FFmpegMuxer.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/MPEG2TSEncoder.h"

ServeLinks::ServeLinks(OriginSource origin, std::weak_ptr<MPEG2TSDataProvider> provider)
    : origin_(std::move(origin)), provider_(std::move(provider))
{
}

void ServeLinks::setMuxer(std::weak_ptr<FFmpegMuxer> muxer)
{
    std::lock_guard lock(mutex_);
    muxer_ = std::move(muxer);
}

std::shared_ptr<FFmpegMuxer> ServeLinks::muxer()
{
    std::lock_guard lock(mutex_);
    return muxer_.lock();
}

bool ServeLinks::takeForceKeyFrameOnce()
{
    // The muxer's request or a joining reader's (the provider's); a key frame answers both.
    const auto muxer = this->muxer();
    const auto provider = provider_.lock();
    const bool muxerRequest = muxer && muxer->takeForceKeyFrameOnce();
    const bool readerRequest = provider && provider->takeKeyFrameRequest();
    return muxerRequest || readerRequest;
}

bool ServeLinks::pushVideoToTSEncoder(CompressedVideoFrame&& frame, bool generatePackets)
{
    // The parameter sets come with key frames, also before the CMAF road has a reader.
    std::vector<uint8_t> sets;
    {
        std::lock_guard lock(mutex_);
        if (frame.isKeyFrame) {
            auto found = FFmpegMuxer::parameterSetsOf(frame.data.get(), frame.size);
            if (!found.empty()) parameterSets_ = std::move(found);
        }
        sets = parameterSets_;
    }
    if (const auto muxer = this->muxer()) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[frame.size]);
        std::memcpy(copy.get(), frame.data.get(), frame.size);
        muxer->pushVideoFrame(std::move(copy), frame.size, frame.captureTimeNs, frame.ptsNs, std::move(sets),
                              frame.isKeyFrame);
    }
    const auto provider = provider_.lock();
    const auto encoder = provider ? provider->mpeg2tsEncoder() : nullptr;
    if (!encoder) return false;
    encoder->frameManager().pushVideoFrame(std::move(frame.data), frame.size, frame.captureTimeNs,
                                           frame.ptsNs, frame.isNewHLSSegment);
    if (generatePackets) encoder->generateMPEG2TSPackets(0);
    return true;
}

bool ServeLinks::pushAudioToTSEncoder(AudioDataChunk&& chunk)
{
    if (const auto muxer = this->muxer()) {
        // The audio pipeline's ADTS headers always say AAC LC, 44.1 kHz, stereo.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[chunk.size]);
        std::memcpy(copy.get(), chunk.data.get(), chunk.size);
        muxer->pushAudioDataChunk(std::move(copy), chunk.size, chunk.captureTimeNs, chunk.ptsNs,
                                  ADTSFraming::silentFormatDescription(FFmpegMuxer::kAudioSampleRate, 2));
    }
    const auto provider = provider_.lock();
    const auto encoder = provider ? provider->mpeg2tsEncoder() : nullptr;
    if (!encoder) return false;
    encoder->frameManager().pushAudioDataChunk(std::move(chunk.data), chunk.size, chunk.captureTimeNs,
                                               chunk.ptsNs);
    return true;
}
