#include "capture/SyntheticSource.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "ORNXCommon/ORNXLog.h"
#include "capture/ADTSFraming.h"
#include "capture/AudioManager.h"
#include "capture/AudioSampleBuffer.h"
#include "capture/DirectPipelineLinks.h"
#include "capture/FFmpegMuxer.h"
#include "capture/H264Encoder.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/MPEG2TSEncoder.h"
#include "capture/NV12Converter.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;
// Below this the counter blocks (at least 4 pixels) do not fit; x264 wants even sizes.
constexpr int kMinWidth = 96;
constexpr int kMinHeight = 64;
constexpr uint32_t kMaxFramesPerSecond = 120;    // far above what any television takes
constexpr double kToneAmplitude = 0.25 * 32767;  // -12 dBFS: clearly audible, never clipping
constexpr uint8_t kCounterBackground = 128;
constexpr int kBarCount = 8;
constexpr int kBarStepPixels = 4;  // scroll per frame: visible motion at any size

struct BGRA {
    uint8_t b, g, r;
};
// Colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr BGRA kBars[kBarCount] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                   {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};

int blockSize(int width, int height)
{
    return std::clamp(std::min(width / 20, height / 10), 4, 32) & ~1;
}

void fillRect(PixelBuffer& bgra, int x0, int y0, int w, int h, BGRA colour)
{
    const int stride = bgra.bytesPerRow(0);
    uint8_t* base = bgra.planeData(0);
    for (int y = std::max(0, y0); y < std::min(bgra.height(), y0 + h); ++y) {
        uint8_t* row = base + size_t(y) * size_t(stride);
        for (int x = std::max(0, x0); x < std::min(bgra.width(), x0 + w); ++x) {
            row[4 * x] = colour.b;
            row[4 * x + 1] = colour.g;
            row[4 * x + 2] = colour.r;
            row[4 * x + 3] = 255;
        }
    }
}

}  // namespace

std::shared_ptr<SyntheticSource> SyntheticSource::create(const Options& options,
                                                         std::shared_ptr<MPEG2TSDataProvider> provider)
{
    if (options.width < kMinWidth || options.height < kMinHeight || options.width % 2 || options.height % 2 ||
        options.width > PixelBuffer::kMaxDimension || options.height > PixelBuffer::kMaxDimension ||
        options.framesPerSecond == 0 || options.framesPerSecond > kMaxFramesPerSecond) {
        ORNXLogClass("SyntheticSource",
                     QStringLiteral("ERROR: cannot make a %1 x %2 stream at %3 frames per second")
                         .arg(options.width)
                         .arg(options.height)
                         .arg(options.framesPerSecond));
        return nullptr;
    }
    if (!provider || !provider->mpeg2tsEncoder()) {
        ORNXLogClass("SyntheticSource", QStringLiteral("ERROR: no transport-stream encoder to feed"));
        return nullptr;
    }
    std::shared_ptr<SyntheticSource> source(new SyntheticSource(options, std::move(provider)));
    if (!source->setUp()) return nullptr;
    return source;
}

std::shared_ptr<SyntheticSource> SyntheticSource::create(const Options& options,
                                                         std::shared_ptr<MPEG2TSDataProvider> provider,
                                                         orv::TaskRunner& runner)
{
    auto source = create(options, std::move(provider));
    if (source) source->runner_ = &runner;
    return source;
}

SyntheticSource::SyntheticSource(const Options& options, std::shared_ptr<MPEG2TSDataProvider> provider)
    : options_(options), frameDurationNs_(kNsPerSecond / options.framesPerSecond), provider_(provider)
{
}

SyntheticSource::~SyntheticSource()
{
    stop();
}

bool SyntheticSource::setUp()
{
    const std::shared_ptr<MPEG2TSDataProvider> provider = provider_.lock();
    const std::shared_ptr<MPEG2TSEncoder> ts = provider ? provider->mpeg2tsEncoder() : nullptr;
    if (!ts) return false;

    links_ = std::make_shared<DirectPipelineLinks>();
    links_->setCurrentDeviceAlias(QString());  // no device: no device-specific encoder rules
    std::weak_ptr<MPEG2TSDataProvider> weakProvider = provider_;
    const auto tsEncoder = [weakProvider]() -> std::shared_ptr<MPEG2TSEncoder> {
        const auto provider = weakProvider.lock();
        return provider ? provider->mpeg2tsEncoder() : nullptr;
    };
    const auto muxerSource = options_.muxer;
    const auto currentMuxer = [muxerSource]() -> std::shared_ptr<FFmpegMuxer> {
        return muxerSource ? muxerSource() : nullptr;
    };
    auto parameterSets = std::make_shared<std::vector<uint8_t>>();  // the newest, for the muxer
    std::weak_ptr<DirectPipelineLinks> weakLinks = links_;
    links_->setVideoHandler(
        [tsEncoder, currentMuxer, parameterSets, weakLinks](CompressedVideoFrame&& frame) {
            if (frame.isKeyFrame) {  // also before the muxer exists
                auto sets = FFmpegMuxer::parameterSetsOf(frame.data.get(), frame.size);
                if (!sets.empty()) *parameterSets = std::move(sets);
            }
            if (const auto muxer = currentMuxer()) {
                if (muxer->takeForceKeyFrameOnce())
                    if (const auto links = weakLinks.lock())
                        links->requestKeyFrameOnce();  // for the next frame
                std::unique_ptr<uint8_t[]> copy(new uint8_t[frame.size]);
                std::memcpy(copy.get(), frame.data.get(), frame.size);
                muxer->pushVideoFrame(std::move(copy), frame.size, frame.captureTimeNs, frame.ptsNs,
                                      *parameterSets, frame.isKeyFrame);
            }
            if (const auto encoder = tsEncoder()) {
                encoder->frameManager().pushVideoFrame(std::move(frame.data), frame.size, frame.captureTimeNs,
                                                       frame.ptsNs, frame.isNewHLSSegment);
                encoder->generateMPEG2TSPackets();
            }
        });
    if (ts->enableAudio()) {
        links_->setAudioHandler([tsEncoder, currentMuxer](AudioDataChunk&& chunk) {
            if (const auto muxer = currentMuxer()) {
                // The ADTS headers say AAC LC, 44.1 kHz, stereo: the stored stream's format.
                std::unique_ptr<uint8_t[]> copy(new uint8_t[chunk.size]);
                std::memcpy(copy.get(), chunk.data.get(), chunk.size);
                muxer->pushAudioDataChunk(std::move(copy), chunk.size, chunk.captureTimeNs, chunk.ptsNs,
                                          ADTSFraming::silentFormatDescription(kSampleRate, kChannels));
            }
            if (const auto encoder = tsEncoder())
                encoder->frameManager().pushAudioDataChunk(std::move(chunk.data), chunk.size,
                                                           chunk.captureTimeNs, chunk.ptsNs);
        });
        audioManager_ = AudioManager::createWithSilentAudio(false, links_);
    }

    VideoSettings settings;
    settings.width = uint32_t(options_.width);
    settings.height = uint32_t(options_.height);
    settings.framesPerSecond = options_.framesPerSecond;
    settings.dataRateX264.useCRF = true;  // a test pattern needs no bit-rate target
    encoder_ = H264Encoder::createEncoderWithVideoToolbox(false, false, settings, links_);
    converter_ = std::make_unique<NV12Converter>();
    bgra_ = PixelBuffer::create(PixelBuffer::Format::BGRA, options_.width, options_.height);
    nv12_ = PixelBuffer::create(PixelBuffer::Format::NV12, options_.width, options_.height);
    if (!encoder_ || !bgra_ || !nv12_ || (ts->enableAudio() && !audioManager_)) {
        ORNXLog(this, QStringLiteral("ERROR: cannot set up the synthetic source's pipeline"));
        return false;
    }
    return true;
}

void SyntheticSource::start()
{
    if (stopped_.load() || running_.exchange(true)) return;
    if (!runner_) {
        queue_ = std::make_unique<orv::SerialQueue>(QStringLiteral("OrvantideSyntheticSourceQueue"));
        runner_ = queue_.get();
    }
    std::weak_ptr<SyntheticSource> weak = weak_from_this();
    runner_->post([weak] {
        if (const auto source = weak.lock()) {
            ORNX_DCHECK_ON(*source->runner_);
            source->nextTickTime_ = uint64_t(orv::nowNs());
            source->tick();
        }
    });
}

void SyntheticSource::tick()
{
    ORNX_DCHECK_ON(*runner_);
    if (!running_.load() || stopped_.load()) return;
    encodeFrame(nextTickTime_);
    // Stay on the grid; grid points missed while the machine was busy are skipped.
    const uint64_t now = uint64_t(orv::nowNs());
    nextTickTime_ += frameDurationNs_;
    while (nextTickTime_ + frameDurationNs_ <= now) nextTickTime_ += frameDurationNs_;
    std::weak_ptr<SyntheticSource> weak = weak_from_this();
    runner_->postDelayed(int64_t(nextTickTime_ > now ? nextTickTime_ - now : 0), [weak] {
        if (const auto source = weak.lock()) source->tick();
    });
}

void SyntheticSource::stop()
{
    if (stopped_.exchange(true)) return;
    running_.store(false);
    if (queue_) queue_->sync([] {});  // a frame in progress finishes
    orv::MutexLock lock(produceMutex_);
    if (encoder_) encoder_->stopOperation();
    if (audioManager_) {
        audioManager_->stopOperation();
        // Its clean-up runs on its own queue: let it finish while this source still holds it.
        audioManager_->audioManagerSerialQueue().sync([] {});
    }
}

void SyntheticSource::produceFrame(uint64_t captureTimeNs)
{
    encodeFrame(captureTimeNs);
    // The sound up to the frame is encoded before the clock moves on, as it would be in real
    // time: a frame held for sound is not let go ahead of sound that was merely slow.
    flushAudio();
}

void SyntheticSource::flushAudio()
{
    if (audioManager_ && !audioManager_->terminateOperation())
        audioManager_->audioManagerSerialQueue().sync([] {});
}

void SyntheticSource::encodeFrame(uint64_t captureTimeNs)
{
    orv::MutexLock lock(produceMutex_);
    if (stopped_.load()) return;
    const uint64_t index = frameCount_.load();
    if (index == 0) {
        startTime_.store(captureTimeNs);
        links_->setStartPlaybackTime(captureTimeNs);
        if (const auto provider = provider_.lock())
            if (const auto ts = provider->mpeg2tsEncoder()) ts->setStartPlaybackTime(captureTimeNs);
        if (audioManager_) audioManager_->startAudioAtTime(captureTimeNs);
    }
    // Sound up to the picture's time, as a capture hands it over: never ahead of the picture.
    deliverSoundUpTo(captureTimeNs);
    drawFrame(*bgra_, index);
    if (!converter_->convert(*bgra_, *nv12_)) return;
    // A reader that joins the provider's stream starts at the key frame it asked for.
    if (const auto provider = provider_.lock(); provider && provider->takeKeyFrameRequest())
        links_->requestKeyFrameOnce();
    encoder_->encodeFrameWithPixelBuffer(nv12_, captureTimeNs, false);
    frameCount_.store(index + 1);
}

void SyntheticSource::deliverSoundUpTo(uint64_t captureTimeNs)
{
    const uint64_t start = startTime_.load();
    if (!audioManager_ || captureTimeNs <= start) return;
    const uint64_t endSample = (captureTimeNs - start) * kSampleRate / kNsPerSecond;
    if (endSample <= nextSample_) return;
    const size_t frames = size_t(endSample - nextSample_);
    AudioSampleBuffer sample;
    sample.data = QByteArray(qsizetype(frames * kChannels * sizeof(int16_t)), Qt::Uninitialized);
    fillTone(reinterpret_cast<int16_t*>(sample.data.data()), frames, nextSample_, options_.toneHz);
    sample.presentationTimeNs = start + nextSample_ * kNsPerSecond / kSampleRate;
    sample.description = AudioStreamDescription::pcm16(kSampleRate, kChannels);
    audioManager_->deliverAudioSample(sample);
    nextSample_ = endSample;
}

void SyntheticSource::drawFrame(PixelBuffer& bgra, uint64_t index)
{
    const int width = bgra.width();
    const int height = bgra.height();
    const int b = blockSize(width, height);
    const int band = 4 * b;  // two rows of blocks with one block of border above and below

    // Scrolling colour bars below the counter band.
    const int stride = bgra.bytesPerRow(0);
    uint8_t* base = bgra.planeData(0);
    const uint64_t shift = index * kBarStepPixels;
    for (int x = 0; x < width; ++x) {
        const BGRA colour = kBars[((uint64_t(x) + shift) * kBarCount / uint64_t(width)) % kBarCount];
        for (int y = band; y < height; ++y) {
            uint8_t* px = base + size_t(y) * size_t(stride) + 4 * size_t(x);
            px[0] = colour.b;
            px[1] = colour.g;
            px[2] = colour.r;
            px[3] = 255;
        }
    }
    // A grey box bouncing across the bars.
    const int box = std::max(8, (height - band) / 3) & ~1;
    const int travel = std::max(1, width - box);
    const int phase = int(index * 6 % uint64_t(2 * travel));
    const int boxX = phase < travel ? phase : 2 * travel - phase;
    fillRect(bgra, boxX, band + (height - band - box) / 2, box, box, {96, 96, 96});

    // The counter: the number in the first row, its complement in the second.
    fillRect(bgra, 0, 0, width, band, {kCounterBackground, kCounterBackground, kCounterBackground});
    const uint32_t value = uint32_t(index) & 0xFFFF;
    for (int row = 0; row < 2; ++row) {
        const uint32_t bits = row == 0 ? value : (~value & 0xFFFF);
        for (int i = 0; i < kCounterBits; ++i) {
            const bool one = (bits >> (kCounterBits - 1 - i)) & 1;
            const uint8_t level = one ? 255 : 0;
            fillRect(bgra, b + i * b, b + row * b, b, b, {level, level, level});
        }
    }
}

std::optional<uint32_t> SyntheticSource::readCounter(const uint8_t* luma, int stride, int width, int height)
{
    if (!luma || width < kMinWidth || height < kMinHeight || stride < width) return std::nullopt;
    const int b = blockSize(width, height);
    uint32_t rows[2] = {0, 0};
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < kCounterBits; ++i) {
            // The middle of the block: away from edges that compression smears.
            const int x0 = b + i * b + b / 4;
            const int y0 = b + row * b + b / 4;
            uint32_t sum = 0;
            int count = 0;
            for (int y = y0; y < y0 + b / 2; ++y)
                for (int x = x0; x < x0 + b / 2; ++x, ++count)
                    sum += luma[size_t(y) * size_t(stride) + size_t(x)];
            rows[row] = (rows[row] << 1) | (sum > uint32_t(count) * 128 ? 1u : 0u);
        }
    }
    if ((rows[0] ^ rows[1]) != 0xFFFF) return std::nullopt;
    return rows[0];
}

void SyntheticSource::fillTone(int16_t* out, size_t frames, uint64_t firstSample, double hz)
{
    for (size_t i = 0; i < frames; ++i) {
        const double cycles = std::fmod(hz * double(firstSample + i) / kSampleRate, 1.0);
        const auto value = int16_t(std::lround(kToneAmplitude * std::sin(2 * std::numbers::pi * cycles)));
        for (uint32_t c = 0; c < kChannels; ++c) out[i * kChannels + c] = value;
    }
}
