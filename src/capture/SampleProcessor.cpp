#include "capture/SampleProcessor.h"

#include <QThreadPool>
#include <cmath>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "capture/AudioDriverManager.h"
#include "capture/AudioManager.h"
#include "capture/CaptureEngine.h"
#include "capture/DarkBorderAnalyzer.h"
#include "capture/DeviceManager.h"
#include "capture/FFmpegMuxer.h"
#include "capture/FrameTransform.h"
#include "capture/H264Encoder.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/MPEG2TSEncoder.h"
#include "capture/MirroringEngine.h"
#include "capture/VideoSettingsRules.h"
#include "platform/Clock.h"
#include "platform/PoolHandoff.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"

namespace {

const QString kAspectRatioKey = QStringLiteral("aspectRatio");

uint64_t now()
{
    return uint64_t(orv::nowNs());
}

}  // namespace

// --- Creation

std::shared_ptr<SampleProcessor> SampleProcessor::create()
{
    return create(Options{});
}

std::shared_ptr<SampleProcessor> SampleProcessor::create(Options options)
{
    std::shared_ptr<SampleProcessor> processor(new SampleProcessor(std::move(options)));
    processor->setUp();
    return processor;
}

SampleProcessor::SampleProcessor(Options options)
    : options_(std::move(options)),
      links_(options_.links ? options_.links : MediaPipelineLinks::session()),
      settings_(options_.settings ? *options_.settings : orv::Settings::standard())
{
    if (!options_.encoderFactory)
        options_.encoderFactory = [links = links_](bool hardware, const VideoSettings& settings) {
            return H264Encoder::createEncoderWithVideoToolbox(hardware, hardware, settings, links);
        };
    if (!options_.capturedWindowNumber)
        options_.capturedWindowNumber = [] {
            return MirroringEngine::sharedInstance()->capturedWindowNumber();
        };
    if (!options_.rawFrameSize)
        options_.rawFrameSize = [](bool x264) {
            return CaptureEngine::rawFrameResolutionForDisplay(
                MirroringEngine::sharedInstance()->capturedDisplayID(), x264);
        };
    if (!options_.windowScreenshot)
        options_.windowScreenshot = [](bool yuv) -> std::shared_ptr<PixelBuffer> {
            auto capture = MirroringEngine::sharedInstance()->captureEngine();
            return capture ? capture->currentWindowScreenshotInYUV(yuv) : nullptr;
        };
    if (!options_.defineTargetStreamResolution)
        options_.defineTargetStreamResolution = [] {
            MirroringEngine::sharedInstance()->defineTargetStreamResolution();
        };
    if (!options_.engineState)
        options_.engineState = [] { return MirroringEngine::sharedInstance()->currentState(); };
    if (!options_.mirroringDuration)
        options_.mirroringDuration = [] { return MirroringEngine::sharedInstance()->mirroringDuration(); };
    if (!options_.createMuxer)
        options_.createMuxer = [](const VideoSettings& settings, bool delayed, int32_t maxMs, int32_t minMs) {
            const auto engine = MirroringEngine::sharedInstance();
            if (!engine->ffmpegMuxer())
                engine->setFfmpegMuxer(FFmpegMuxer::initWithVideoSettings(settings, delayed, maxMs, minMs));
        };
    if (!options_.isSystemAudioEnabled)
        options_.isSystemAudioEnabled = [] {
            return AudioDriverManager::sharedInstance().systemAudioEnabled() !=
                   AudioDriverManager::DriverAnswer::No;
        };
    analysisRunner_ = options_.analysisRunner;
    if (!analysisRunner_) {
        ownAnalysisQueue_ = std::make_unique<orv::SerialQueue>(QStringLiteral("OrvantideVideoAnalysisQueue"));
        analysisRunner_ = ownAnalysisQueue_.get();
    }
}

void SampleProcessor::setUp()
{
    options_.defineTargetStreamResolution();
    initializeH264EncoderForFrameSize(options_.rawFrameSize(false));
    createAudioManager(options_.systemAudioAtStart);
}

SampleProcessor::~SampleProcessor()
{
    isDeliveringMediaData_.store(false);
    auto pipeline = pipeline_.with([](Pipeline& p) { return std::exchange(p, Pipeline{}); });
    if (pipeline.h264Encoder) pipeline.h264Encoder->stopOperation();
    if (pipeline.audioManager) pipeline.audioManager->stopOperation();
}

void SampleProcessor::createAudioManager(std::optional<bool> systemAudio)
{
    const bool captured = systemAudio ? *systemAudio : options_.isSystemAudioEnabled();
    auto manager = AudioManager::createWithSilentAudio(!captured, links_);
    pipeline_.with([&](Pipeline& p) {
        std::swap(p.audioManager, manager);
        // The new manager fills the gap when the captured sound is away; a stop of the silence
        // comes wholly before this or after it (starting and stopping only set a flag and post).
        if (p.silentAudioGeneration && p.audioManager &&
            p.audioManager->mode() == AudioManager::AMMODE_PCM_DIRECT)
            p.audioManager->startPCMDirectSilentAudioGeneration();
    });
    if (manager) manager->stopOperation();
    if (options_.audioManagerReplaced) options_.audioManagerReplaced();
}

void SampleProcessor::startSilentAudioGeneration()
{
    setSilentAudioGeneration(true);
}

void SampleProcessor::stopSilentAudioGeneration()
{
    setSilentAudioGeneration(false);
}

void SampleProcessor::setSilentAudioGeneration(bool on)
{
    pipeline_.with([on](Pipeline& p) {
        p.silentAudioGeneration = on;
        const auto& manager = p.audioManager;
        // A silent manager's stream is silence already.
        if (!manager || manager->mode() != AudioManager::AMMODE_PCM_DIRECT) return;
        if (on)
            manager->startPCMDirectSilentAudioGeneration();
        else
            manager->stopPCMDirectSilentAudioGeneration();
    });
}

void SampleProcessor::restartAudio()
{
    if (auto old = audioManager()) old->stopOperation();
    createAudioManager();
    if (auto manager = audioManager()) manager->startAudioAtTime(now());
}

// --- Frames and sound

void SampleProcessor::updateCurrentVideoFrame(std::shared_ptr<PixelBuffer> frame, uint32_t orientation)
{
    previousScreenUpdateTime_.store(now());
    // The previous frame is released outside the lock.
    LatestFrame previous = latestVideoFrame_.with([&](LatestFrame& latest) {
        return std::exchange(latest, LatestFrame{std::move(frame), orientation, false});
    });
    if (previous.frame && !previous.taken && isDeliveringMediaData()) framesReplacedUntaken_.fetch_add(1);
}

void SampleProcessor::deliverAudioSample(const AudioSampleBuffer& sample)
{
    if (!isDeliveringMediaData()) return;
    if (auto manager = audioManager()) manager->deliverAudioSample(sample);
}

// --- Delivery

void SampleProcessor::runOnFrameQueue(std::function<void()> task, int64_t delayNs)
{
    // A pending tick holds the processor weakly: one that is gone gets no tick.
    std::weak_ptr<SampleProcessor> weak = weak_from_this();
    auto guarded = [weak, task = std::move(task)] {
        if (auto self = weak.lock()) task();
    };
    if (!frameRunner_) return;
    if (delayNs > 0)
        frameRunner_->postDelayed(delayNs, std::move(guarded));
    else
        frameRunner_->post(std::move(guarded));
}

void SampleProcessor::setIsDeliveringMediaData(bool delivering)
{
    if (isDeliveringMediaData_.exchange(delivering) == delivering) return;
    if (!delivering) return;  // the clock stops at its next tick
    if (frameQueueRunning_.load()) {
        ORNXLog(this,
                QStringLiteral(
                    "WARNING: FPS manager was already running when isDeliveringMediaData is being set!"));
        return;
    }
    ORNXLog(this, QStringLiteral("Start FPS manager"));
    frameQueueRunning_.store(true);
    if (options_.frameRunner) {
        frameRunner_ = options_.frameRunner;
    } else {
        ownFrameQueue_ =
            std::make_unique<orv::SerialQueue>(QStringLiteral("OrvantideVideoCaptureSerialQueue"));
        frameRunner_ = ownFrameQueue_.get();
    }
    runOnFrameQueue([this] { grabVideoFrame(); }, 0);
}

void SampleProcessor::stopOperation()
{
    isDeliveringMediaData_.store(false);
    if (auto encoder = h264Encoder()) encoder->stopOperation();
    // The queue finishes the tick in progress and drops the pending one.
    ownFrameQueue_.reset();
    frameRunner_ = nullptr;
    frameQueueRunning_.store(false);
    nextFrameClockTime_.store(0);
    if (auto manager = audioManager()) manager->stopOperation();
    const uint64_t replaced = framesReplacedUntaken_.load();
    if (replaced > 0)
        ORNXLog(this, QStringLiteral(
                          "%1 captured frames were replaced by newer ones before the frame clock took them")
                          .arg(replaced));
}

// --- The frame clock

double SampleProcessor::frameDurationNs() const
{
    const uint32_t fps = videoSettings().framesPerSecond;
    return 1e9 / double(fps ? fps : 30);
}

void SampleProcessor::grabVideoFrame()
{
    if (!isDeliveringMediaData()) return;
    const double frameDuration = frameDurationNs();
    uint64_t captureTime = now();
    if (previousVideoFrameGenerationTime_ != 0) {
        const double elapsed = double(int64_t(now() - previousVideoFrameGenerationTime_));
        double n = std::round(elapsed / frameDuration);  // half away from zero
        if (n <= 0) n = 1;
        captureTime = previousVideoFrameGenerationTime_ + uint64_t(n * frameDuration);
    }
    if (isAcceleratingAtTime(captureTime)) {
        scheduleNextGrabVideoFrameFromCaptureTime(captureTime);
        return;
    }
    if (options_.capturedWindowNumber() >= 0) {
        // A window's picture is taken fresh on each tick; it is never analysed, cropped or repeated.
        if (auto frame = options_.windowScreenshot(true)) deliverVideoFrame(frame, captureTime);
        scheduleNextGrabVideoFrameFromCaptureTime(captureTime);
        return;
    }
    auto [frame, orientation] = latestVideoFrame_.with([](LatestFrame& latest) {
        latest.taken = true;
        return std::make_pair(latest.frame, latest.orientation);
    });
    if (!frame) {
        ORNXLog(this,
                QStringLiteral("WARNING: %1 called when a video frame is not available, skipping a frame")
                    .arg(QLatin1String("-[SampleProcessor grabVideoFrame]")));
        scheduleNextGrabVideoFrameFromCaptureTime(captureTime);
        return;
    }
    const uint64_t expected =
        previousVideoFrameGenerationTime_ ? previousVideoFrameGenerationTime_ + uint64_t(frameDuration) : 0;
    updateAspectRatio(*frame);
    if (!isAnalysingFrame_.load() && frame.get() != lastAnalyzedFrame_ && expected != 0 &&
        captureTime < expected + kOnTimeToleranceNs &&
        now() - previousFrameAnalysisEndTime_.load() > kAnalysisIntervalNs)
        offerFrameForAnalysis(frame, orientation);
    if (shouldCropFrameTo16x9()) {
        if (auto processed = FrameTransform::createProcessedVideoFrame(frame, orientation, false, true))
            frame = processed;
    }
    if (expected != 0 && captureTime > expected + kOnTimeToleranceNs) {
        const uint64_t delay = captureTime - expected;
        if (delay > kLateFillIntervalNs) {
            const uint64_t copies = delay / kLateFillIntervalNs;
            ORNXLog(this, QStringLiteral(
                              "The delay since the last frame generation is %1 sec, greater than %2 sec. "
                              "Inject %3 extra frames.")
                              .arg(double(delay) / 1e9, 0, 'f', 2)
                              .arg(double(kLateFillIntervalNs) / 1e9, 0, 'f', 2)
                              .arg(copies));
            for (uint64_t i = 0; i < copies; ++i) deliverVideoFrame(frame, expected + i * (delay / copies));
        }
    }
    deliverVideoFrame(frame, captureTime);
    scheduleNextGrabVideoFrameFromCaptureTime(captureTime);
}

void SampleProcessor::scheduleNextGrabVideoFrameFromCaptureTime(uint64_t captureTimeNs)
{
    if (!isDeliveringMediaData()) return;
    previousVideoFrameGenerationTime_ = captureTimeNs;
    const uint64_t next = uint64_t((double(captureTimeNs) / 1e9 + frameDurationNs() / 1e9) * 1e9);
    nextFrameClockTime_.store(next);
    const uint64_t current = now();
    if (next > current + kOnTimeToleranceNs) {
        runOnFrameQueue([this] { grabVideoFrame(); }, int64_t(next - current));
    } else {
        ORNXLog(
            this,
            QStringLiteral("WARNING: currentTime >= nextFrameCaptureTime in %1. We probably have HPC issues. "
                           "Schedule the next frame immediately.")
                .arg(QLatin1String("-[SampleProcessor scheduleNextGrabVideoFrameFromCaptureTime:]")));
        runOnFrameQueue([this] { grabVideoFrame(); }, 0);
    }
}

void SampleProcessor::updateAspectRatio(const PixelBuffer& frame)
{
    // Read by the receiver-app information update; stored when it changes, not per frame.
    const QString ratio = QString::number(double(float(frame.height()) / float(frame.width())));
    if (ratio == lastAspectRatio_) return;
    lastAspectRatio_ = ratio;
    settings_.setValue(kAspectRatioKey, ratio);
}

void SampleProcessor::offerFrameForAnalysis(const std::shared_ptr<PixelBuffer>& frame, uint32_t orientation)
{
    if (DarkBorderAnalyzer::cropAspectRatioForFrame(*frame, orientation) <= 0) {
        shouldCropFrameTo16x9_.store(false);
        return;
    }
    isAnalysingFrame_.store(true);
    lastAnalyzedFrame_ = frame.get();
    std::weak_ptr<SampleProcessor> weak = weak_from_this();
    analysisRunner_->post([weak, frame, orientation] {
        auto self = weak.lock();
        if (!self) return;
        const int32_t decision = DarkBorderAnalyzer::shouldCropFrameTo16x9(*frame, orientation);
        if (decision >= 0) self->shouldCropFrameTo16x9_.store(decision == 1);
        self->previousFrameAnalysisEndTime_.store(now());
        self->isAnalysingFrame_.store(false);
    });
}

void SampleProcessor::deliverVideoFrame(const std::shared_ptr<PixelBuffer>& frame, uint64_t captureTimeNs)
{
    if (!isDeliveringMediaData() || isAcceleratingAtTime(captureTimeNs) || !frame) return;
    if (startPlaybackTime() == 0) {
        setStartPlaybackTime(captureTimeNs);
        if (auto manager = audioManager()) manager->startAudioAtTime(captureTimeNs);
        if (auto devices = DeviceManager::installed())
            orv::startOnPool(*QThreadPool::globalInstance(),
                             [devices] { devices->sendAppInformationUpdateToDevice(); });
    }
    const QString alias = links_->currentDeviceAlias();
    const VideoSettings settings = videoSettings();
    FrameSize frameSize{double(frame->width()), double(frame->height())};
    if (VideoSettingsRules::isSamsungReceiverApp(alias)) {
        frameSize = {double(settings.width), double(settings.height)};
        auto encoder = h264Encoder();
        if (encoder &&
            (encoder->streamWidth() != settings.width || encoder->streamHeight() != settings.height ||
             encoder->maxKeyFrameInterval() != settings.maxKeyFrameInterval)) {
            pipeline_.with([](Pipeline& p) { p.h264Encoder.reset(); });
            encoder->stopOperation();
            ORNXLog(this, QStringLiteral("Change the stream resolution/keyframeInterval to %1 x %2, %3")
                              .arg(settings.width)
                              .arg(settings.height)
                              .arg(settings.maxKeyFrameInterval));
        }
    }
    if (!h264Encoder()) initializeH264EncoderForFrameSize(frameSize);
    auto encoder = h264Encoder();
    if (!encoder) return;
    if (links_->isCurrentDeviceCMAF() && !links_->hasMuxer()) createMuxer();

    // The first frame at or after an open window's start ends it (the frames inside it were
    // dropped above).
    if (const uint64_t start = currentPlaybackAccelerationStartTime_.load();
        start != 0 && captureTimeNs >= start)
        closeAccelerationWindowAt(captureTimeNs);

    // The encoder takes frames of its stream size: a frame of another size (a raw frame with
    // the screen's ratio, a cropped or window frame) is fitted in, centred on black.
    const VideoSettings current = videoSettings();
    std::shared_ptr<PixelBuffer> fitted = frame;
    if (uint32_t(frame->width()) != current.width || uint32_t(frame->height()) != current.height) {
        fitted = scaler_.createFitted(*frame, PixelBuffer::Format::NV12, int(current.width),
                                      int(current.height), true);
        if (!fitted) return;
    }
    if (links_->isCurrentDeviceCMAF()) {
        encoder->encodeFrameWithPixelBuffer(fitted, captureTimeNs, false);
    } else if (links_->isCurrentDeviceHLS()) {
        const uint64_t t = captureTimeNs - playbackAccelerationAccumulatedTime();
        const bool newSegment = hlsSegmentStartTime_ == 0 || t - hlsSegmentStartTime_ > 1'000'000'000;
        encoder->encodeFrameWithPixelBuffer(fitted, captureTimeNs, newSegment);
        if (newSegment) hlsSegmentStartTime_ = t;
    } else {
        if (!links_->hasTSEncoder()) return;
        if (acceleratedForSenderBuffer()) return;
        encoder->encodeFrameWithPixelBuffer(fitted, captureTimeNs, false);
    }
}

// --- Stream time

void SampleProcessor::setStartPlaybackTime(uint64_t ns)
{
    startPlaybackTime_.store(ns);
    if (auto encoder = mpeg2tsEncoder()) encoder->setStartPlaybackTime(ns);
}

void SampleProcessor::setPlaybackAccelerationAccumulatedTime(uint64_t ns)
{
    playbackAccelerationAccumulatedTime_.store(ns);
    if (auto encoder = mpeg2tsEncoder()) encoder->setPlaybackAccelerationAccumulatedTime(ns);
}

std::shared_ptr<MPEG2TSEncoder> SampleProcessor::mpeg2tsEncoder() const
{
    auto provider = MirroringEngine::sharedInstance()->tsDataProvider();
    return provider ? provider->mpeg2tsEncoder() : nullptr;
}

// --- Settings and encoder

VideoSettings SampleProcessor::videoSettings() const
{
    return pipeline_.read([](const Pipeline& p) { return p.videoSettings; });
}

std::shared_ptr<H264Encoder> SampleProcessor::h264Encoder() const
{
    return pipeline_.read([](const Pipeline& p) { return p.h264Encoder; });
}

std::shared_ptr<AudioManager> SampleProcessor::audioManager() const
{
    return pipeline_.read([](const Pipeline& p) { return p.audioManager; });
}

bool SampleProcessor::isUsingX264Encoder() const
{
    auto encoder = h264Encoder();
    return encoder && encoder->isX264Encoder();
}

FrameSize SampleProcessor::targetVideoResolutionForFrameSize(FrameSize frame, bool usingX264Encoder)
{
    return VideoSettingsRules::targetVideoResolution(frame, usingX264Encoder);
}

void SampleProcessor::initializeVideoSettingsForFrameSize(FrameSize frame)
{
    const bool mirroringWindow = options_.capturedWindowNumber() >= 0;
    const VideoSettingsRules::Device device{links_->currentDeviceAlias(), links_->isCurrentDeviceCMAF(),
                                            mirroringWindow};
    const auto [previous, lastTier] =
        pipeline_.read([](const Pipeline& p) { return std::make_pair(p.videoSettings, p.lastSamsungTier); });
    const auto derived = VideoSettingsRules::derive(
        previous, targetVideoResolutionForFrameSize(frame, isUsingX264Encoder()), device, lastTier);
    pipeline_.with([&](Pipeline& p) {
        p.videoSettings = derived.settings;
        if (derived.samsungTierApplied) p.lastSamsungTier = *derived.samsungTierApplied;
    });
    if (derived.samsungTierApplied) {
        ORNXLog(this, QStringLiteral("Update video settings for the Samsung native app quality tier %1")
                          .arg(*derived.samsungTierApplied));
        updateAdaptiveSettingsTiers();
        updateStreamSettingsForTier(0, true);
    }
    if (derived.stopWaitingForStreamData)
        if (auto provider = MirroringEngine::sharedInstance()->tsDataProvider())
            provider->setIsWaitingForStreamData(false);
    const double margin = derived.settings.playbackAccelerationMargin;
    if (auto devices = DeviceManager::installed())
        if (auto current = devices->currentDevice()) current->setPlaybackAccelerationMarginSec(margin);
    currentPlaybackAccelerationMargin_.store(int64_t(margin * 1e9));
    ORNXLog(this, VideoSettingsRules::describe(derived.settings));
    if (mirroringWindow) {
        ORNXLog(this, QStringLiteral("Mirroring an app window, increase the acceleration margin"));
        increaseAccelerationMarginBy(3.0);
    }
}

void SampleProcessor::setSamsungNativeQualityTier(int32_t tier, bool forceUpdate)
{
    const QString alias = links_->currentDeviceAlias();
    if (!VideoSettingsRules::isSamsungReceiverApp(alias)) {
        ORNXLog(
            this,
            QStringLiteral(
                "ERROR: Setting the Samsung native app quality tier (to %1) for a wrong device type \"%2\"")
                .arg(tier)
                .arg(alias));
        return;
    }
    const auto [settings, last] =
        pipeline_.read([](const Pipeline& p) { return std::make_pair(p.videoSettings, p.lastSamsungTier); });
    if (tier == last && !forceUpdate) return;
    ORNXLog(this,
            QStringLiteral("Update video settings for the Samsung native app quality tier %1").arg(tier));
    const auto tiered = VideoSettingsRules::applySamsungTier(settings, tier, links_->isCurrentDeviceCMAF());
    if (!tiered) return;
    pipeline_.with([&](Pipeline& p) {
        p.videoSettings = *tiered;
        p.lastSamsungTier = tier;
    });
    updateAdaptiveSettingsTiers();
    updateStreamSettingsForTier(0, true);
}

void SampleProcessor::initializeH264EncoderForFrameSize(FrameSize frame)
{
    initializeVideoSettingsForFrameSize(frame);
    auto encoder = options_.encoderFactory(true, videoSettings());
    if (!encoder || !encoder->isHWAccelerated()) {
        ORNXLog(this, QStringLiteral("Failed to create a HW H264 encoder, creating a SW encoder instead"));
        if (encoder) encoder->stopOperation();
        if (videoSettings().height > 1080) {
            ORNXLog(this, QStringLiteral(
                              "Using a SW H264 encoder with 4K, reduce video stream resolution to 1080p"));
            settings_.setValue(QStringLiteral("videoStreamHeight"), 1080);
        }
        const FrameSize raw = options_.rawFrameSize(true);
        if (auto devices = DeviceManager::installed())
            if (auto current = devices->currentDevice())
                current->setPlaybackURL(QStringLiteral("mirror://OurScreen?noHWEncoder=true"));
        pipeline_.with([](Pipeline& p) { p.h264Encoder.reset(); });
        initializeVideoSettingsForFrameSize(raw);
        ORNXLog(this, QStringLiteral("Using a SW H264 encoder, increase the acceleration margin"));
        increaseAccelerationMarginBy(3.0);
        encoder = options_.encoderFactory(false, videoSettings());
    }
    pipeline_.with([&](Pipeline& p) { p.h264Encoder = encoder; });
    updateAdaptiveSettingsTiers();
    updateStreamSettingsForTier(VideoSettingsRules::startingAdaptiveTier(links_->currentDeviceAlias()), true);
}

// --- Acceleration and tiers

void SampleProcessor::increaseAccelerationMarginBy(double seconds)
{
    const VideoSettings settings = videoSettings();
    if (settings.playbackAccelerationMargin < 0) {
        ORNXLog(this, QStringLiteral("Acceleration is disabled, keep the margin of %1 sec")
                          .arg(double(currentPlaybackAccelerationMargin()) / 1e9, 0, 'f', 2));
        return;
    }
    ORNXLog(this, QStringLiteral("%1 acceleration margin by %2 sec")
                      .arg(seconds > 0 ? QStringLiteral("Increase") : QStringLiteral("Decrease"))
                      .arg(std::abs(seconds), 0, 'f', 2));
    pipeline_.with([&](Pipeline& p) { p.videoSettings.playbackAccelerationMargin += seconds; });
    currentPlaybackAccelerationMargin_.fetch_add(int64_t(seconds * 1e9));
}

bool SampleProcessor::isAcceleratingAtTime(uint64_t captureTimeNs) const
{
    const uint64_t start = currentPlaybackAccelerationStartTime_.load();
    if (start == 0 || captureTimeNs <= start) return false;
    // The window's last frame duration already lies outside it.
    return double(currentPlaybackAccelerationEndTime_.load()) - frameDurationNs() > double(captureTimeNs);
}

void SampleProcessor::openAccelerationWindow(uint64_t startNs, uint64_t lengthNs)
{
    currentPlaybackAccelerationEndTime_.store(startNs + lengthNs);
    currentPlaybackAccelerationStartTime_.store(startNs);
    if (auto manager = audioManager()) manager->skipAudioFromTime(startNs, startNs + lengthNs);
}

void SampleProcessor::closeAccelerationWindowAt(uint64_t captureTimeNs)
{
    const uint64_t start = currentPlaybackAccelerationStartTime_.exchange(0);
    if (start == 0) return;
    setPlaybackAccelerationAccumulatedTime(playbackAccelerationAccumulatedTime() + (captureTimeNs - start));
    currentPlaybackAccelerationEndTime_.store(0);
    lastPlaybackAccelerationEndTime_.store(captureTimeNs);
    ORNXLog(this, QStringLiteral("Finished acceleration"));
}

void SampleProcessor::updateCurrentTrackPosition(double seconds)
{
    if (!isDeliveringMediaData()) return;
    const uint64_t current = now();
    // The spacing of the reports tells a late one: it comes much later after the report
    // before it than that one did after its own predecessor.
    const uint64_t gap = positionReports_.with([&](PositionReports& r) {
        const uint64_t g = r.lastAt != 0 && current > r.lastAt ? current - r.lastAt : 0;
        const uint64_t previous = std::exchange(r.lastGap, g);
        r.lastAt = current;
        return previous != 0 && g > previous + kLatePositionReportSlackNs ? g : 0;
    });
    if (currentPlaybackAccelerationMargin() < 0 || currentPlaybackAccelerationStartTime_.load() != 0) return;
    // Before the first frame the stream has no origin to measure the lag from.
    const uint64_t start = startPlaybackTime();
    if (start == 0) return;
    const int64_t elapsed = int64_t(current) - int64_t(start + playbackAccelerationAccumulatedTime());
    const int64_t position = int64_t(seconds * 1e9);
    // A renderer that has stopped (or begun again) reports 0 or no playing state: that is no
    // lag of the stream.
    const bool moved = positionReports_.with(
        [&](PositionReports& r) { return std::exchange(r.moved, r.moved || position > 0); });
    const auto forgetUnconfirmedLag = [this] {
        positionReports_.with([](PositionReports& r) { r.unconfirmedLag.reset(); });
    };
    if (links_->transportState() != 1 || (position == 0 && moved)) {
        forgetUnconfirmedLag();
        ORNXLog(this,
                QStringLiteral("Ignore the position %1 of a TV that does not play").arg(seconds, 0, 'f', 3));
        return;
    }
    if (elapsed < position) {
        forgetUnconfirmedLag();
        ORNXLog(this, QStringLiteral("TV playback reported to be %1 sec ahead!")
                          .arg(double(position - elapsed) / 1e9, 0, 'f', 6));
        return;
    }
    const uint64_t delay = uint64_t(elapsed - position);
    if (gap != 0) {
        forgetUnconfirmedLag();
        ORNXLog(this, QStringLiteral("TV position report came %1 sec after the previous one: its lag of %2 "
                                     "sec is not acted on")
                          .arg(double(gap) / 1e9, 0, 'f', 2)
                          .arg(double(delay) / 1e9, 0, 'f', 4));
        return;
    }
    // On the LG receiver app the device's own skip duration decides, not the lag.
    const bool lgCMAF =
        links_->currentDeviceAlias() == QLatin1String("LGTVNative") && links_->isCurrentDeviceCMAF();
    const bool worthAWindow =
        !lgCMAF && lagWindowLengthNs(int64_t(delay), currentPlaybackAccelerationMargin(),
                                     int64_t(lastPlaybackDelay_.load()), videoSettings()) != 0;
    if (!worthAWindow) {
        forgetUnconfirmedLag();
        acceleratePlaybackForDelay(delay);
        return;
    }
    // A lag worth a window must show in the next report as well; the smaller of the two counts.
    const std::optional<uint64_t> before = positionReports_.with([&](PositionReports& r) {
        const auto unconfirmed = std::exchange(r.unconfirmedLag, std::nullopt);
        if (!unconfirmed) r.unconfirmedLag = delay;
        return unconfirmed;
    });
    if (!before) {
        ORNXLog(this, QStringLiteral("TV playback reported to be %1 sec late; waiting for the next report")
                          .arg(double(delay) / 1e9, 0, 'f', 4));
        return;
    }
    acceleratePlaybackForDelay(std::min(*before, delay));
}

uint64_t SampleProcessor::lagWindowLengthNs(int64_t d, int64_t margin, int64_t previous,
                                            const VideoSettings& settings)
{
    const bool wanted = (margin < d && d - previous > int64_t(kLagToleranceNs)) ||
                        (d > margin && d - margin > int64_t(kLagToleranceNs));
    if (!wanted || d <= margin) return 0;
    const uint64_t length =
        std::min<uint64_t>(uint64_t(d - margin), settings.maxPlaybackAccelerationSec * 1'000'000'000ull);
    const uint64_t frameNs = 1'000'000'000ull / (settings.framesPerSecond ? settings.framesPerSecond : 30);
    return length > frameNs ? length : 0;
}

void SampleProcessor::acceleratePlaybackForDelay(uint64_t delayNs)
{
    const int64_t margin = currentPlaybackAccelerationMargin();
    if (!isDeliveringMediaData() || margin < 0 || currentPlaybackAccelerationStartTime_.load() != 0) return;
    const uint64_t current = now();
    const uint64_t lastClose = lastPlaybackAccelerationEndTime_.load();
    if (lastClose != 0 && lastClose < current && current - lastClose < kLagWindowSpacingNs) return;
    const VideoSettings settings = videoSettings();
    const bool lgCMAF =
        links_->currentDeviceAlias() == QLatin1String("LGTVNative") && links_->isCurrentDeviceCMAF();
    const int64_t d = int64_t(delayNs);
    const int64_t previous = int64_t(lastPlaybackDelay_.load());
    uint64_t length = 0;
    if (lgCMAF) {
        const auto devices = DeviceManager::installed();
        const auto device = devices ? devices->currentDevice() : nullptr;
        if (device)
            length =
                device
                    ->durationToSkipFrameInNanoSec(startPlaybackTime(), playbackAccelerationAccumulatedTime(),
                                                   settings.framesPerSecond, settings.maxKeyFrameInterval)
                    .value_or(0);
        const uint64_t frameNs =
            1'000'000'000ull / (settings.framesPerSecond ? settings.framesPerSecond : 30);
        if (length <= frameNs) length = 0;
    } else {
        length = lagWindowLengthNs(d, margin, previous, settings);
    }
    if (length != 0) {
        openAccelerationWindow(current, length);
        const int64_t grown = currentPlaybackAccelerationMargin_.fetch_add(kMarginGrowthNs) + kMarginGrowthNs;
        ORNXLog(this, QStringLiteral("TV playback is %1 sec late, accelerating by %2 sec. Increasing "
                                     "acceleration margin to %3")
                          .arg(double(d) / 1e9, 0, 'f', 4)
                          .arg(double(length) / 1e9, 0, 'f', 4)
                          .arg(double(grown) / 1e9, 0, 'f', 2));
    }
    lastPlaybackDelay_.store(delayNs);
}

void SampleProcessor::acceleratePlaybackBy(double seconds)
{
    if (!isDeliveringMediaData() || currentPlaybackAccelerationStartTime_.load() != 0 || seconds <= 0) return;
    openAccelerationWindow(now(), uint64_t(seconds * 1e9));
    ORNXLog(this, QStringLiteral("Accelerating by %1 sec").arg(seconds, 0, 'f', 2));
}

std::optional<double> SampleProcessor::senderBufferAccelerationSec(const VideoSettings& settings,
                                                                   double bufferedSec, uint64_t nowNs,
                                                                   uint64_t lastCloseNs,
                                                                   bool usingX264Encoder, bool windowOpen,
                                                                   int32_t engineState)
{
    if (settings.bufferDurationAccelerationMargin <= 0 ||
        bufferedSec <= settings.bufferDurationAccelerationMargin)
        return std::nullopt;
    if (lastCloseNs != 0 && lastCloseNs < nowNs && nowNs - lastCloseNs <= kBufferWindowSpacingNs)
        return std::nullopt;
    if (usingX264Encoder || windowOpen || engineState != 3) return std::nullopt;
    return std::min(double(settings.maxPlaybackAccelerationSec), bufferedSec - kBufferWindowKeepSec);
}

bool SampleProcessor::acceleratedForSenderBuffer()
{
    const auto tsEncoder = mpeg2tsEncoder();
    const uint64_t bytes = tsEncoder ? tsEncoder->bufferedStreamBytes() : 0;
    const uint64_t earliest = tsEncoder ? tsEncoder->earliestBufferedCaptureTime() : 0;
    const uint64_t current = now();
    const double buffered = earliest != 0 && earliest < current ? double(current - earliest) / 1e9 : 0;
    const auto length = senderBufferAccelerationSec(
        videoSettings(), buffered, current, lastPlaybackAccelerationEndTime_.load(), isUsingX264Encoder(),
        currentPlaybackAccelerationStartTime_.load() != 0, options_.engineState());
    if (!length) {
        adaptStreamSettingsForTSBufferSize(bytes);
        return false;
    }
    ORNXLog(this,
            QStringLiteral("%1 sec of stream data is buffered on the sender, will try accelerating by %2 "
                           "sec. TS buffer size: %3 bytes (%4 MB)")
                .arg(buffered, 0, 'f', 2)
                .arg(*length, 0, 'f', 2)
                .arg(bytes)
                .arg(double(bytes) / 1e6, 0, 'f', 2));
    acceleratePlaybackBy(*length);
    return true;
}

void SampleProcessor::updateAdaptiveSettingsTiers()
{
    const VideoSettings settings = videoSettings();
    for (const QString& line :
         tiers_.updateAdaptiveSettingsTiers(settings.dataRateVT, settings.playbackAccelerationMargin))
        ORNXLog(this, line);
}

void SampleProcessor::updateStreamSettingsForTier(uint32_t tier, bool forceUpdate)
{
    const auto settings = tiers_.tier(tier);
    if (!settings || !tiers_.setCurrentTier(tier, forceUpdate, int64_t(now()))) return;
    const double seconds = options_.mirroringDuration();
    const double margin = double(currentPlaybackAccelerationMargin()) / 1e9;
    const bool early = seconds < kTierMarginPeriodSec;
    const QString note = early ? QStringLiteral("Change acceleration margin from %1 to %2 sec")
                                     .arg(margin, 0, 'f', 2)
                                     .arg(settings->playbackAccelerationMargin, 0, 'f', 2)
                               : QStringLiteral("Keep acceleration margin at %1 sec").arg(margin, 0, 'f', 2);
    ORNXLog(this,
            QStringLiteral("Change the stream quality settings to tier %1: max %2 bytes per sec, min %3, "
                           "minWhenNotPlaying %4. %5")
                .arg(tier)
                .arg(settings->dataRate.maxBytesPerSecond)
                .arg(settings->dataRate.minBytesPerSecond)
                .arg(settings->dataRate.minBytesPerSecondWhenNotPlaying)
                .arg(note));
    if (auto encoder = h264Encoder()) encoder->setDataRateSettings(settings->dataRate);
    if (early) currentPlaybackAccelerationMargin_.store(int64_t(settings->playbackAccelerationMargin * 1e9));
}

void SampleProcessor::adaptStreamSettingsForTSBufferSize(uint64_t bytes)
{
    const auto next = tiers_.adaptStreamSettingsForTSBufferSize(bytes, int64_t(now()));
    if (next && *next >= 0 && *next < AdaptiveSettingsTiers::kTierCount)
        updateStreamSettingsForTier(uint32_t(*next), false);
}

// --- CMAF

SampleProcessor::FragmentDurations SampleProcessor::fragmentDurationsForDevice(const QString& alias,
                                                                               bool mirroringWindow)
{
    // Receiver apps that buffer whole seconds take long fragments; everyone else short ones
    // for a low delay.
    if (alias == QLatin1String("LGTVNative") || alias == QLatin1String("OONCMAFLG"))
        return {mirroringWindow ? 2000 : 1000, 0};
    if (VideoSettingsRules::isSamsungReceiverApp(alias)) return {2000, 0};
    return {200, 150};
}

void SampleProcessor::createMuxer()
{
    const QString alias = links_->currentDeviceAlias();
    const auto durations = fragmentDurationsForDevice(alias, options_.capturedWindowNumber() >= 0);
    if (VideoSettingsRules::isSamsungReceiverApp(alias)) {
        const VideoSettings settings = pipeline_.with([](Pipeline& p) {
            p.videoSettings.playbackAccelerationMargin = -1;
            p.videoSettings.bufferDurationAccelerationMargin = -1;
            return p.videoSettings;
        });
        ORNXLog(this, QStringLiteral(
                          "Samsung CMAF Settings maxKeyFrameInterval[%1] dataRate[%2] maxFragmentSize[%3]")
                          .arg(settings.maxKeyFrameInterval)
                          .arg(settings.dataRateVT.maxBytesPerSecond)
                          .arg(durations.maxMs));
    }
    const auto encoder = h264Encoder();
    options_.createMuxer(videoSettings(), !(encoder && encoder->isHWAccelerated()), durations.maxMs,
                         durations.minMs);
}
