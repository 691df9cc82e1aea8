#include "capture/AudioManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ORNXCommon/ORNXLog.h"
#include "capture/ADTSFraming.h"
#include "capture/PCMDataBuffer.h"
#include "capture/PCMToAACConverter.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

namespace {
// The buffered mode's delivery check never runs more often than one AAC frame's duration:
// it only ever delivers whole frames.
constexpr uint64_t kMinDeliveryCheckIntervalNs = 23'219'954;
constexpr double kNanosecondsPerSecond = 1e9;

}  // namespace

std::shared_ptr<AudioManager> AudioManager::createWithSilentAudio(bool silent,
                                                                  std::shared_ptr<MediaPipelineLinks> links)
{
    // The capture hands over 16-bit PCM, which the direct PCM mode encodes as it comes.
    return createWithMode(silent ? AMMODE_SILENT : AMMODE_PCM_DIRECT, std::move(links));
}

std::shared_ptr<AudioManager> AudioManager::createWithMode(int mode,
                                                           std::shared_ptr<MediaPipelineLinks> links)
{
    if (mode < AMMODE_AAC_PASSTHROUGH || mode > AMMODE_SILENT) {
        ORNXLogClass("AudioManager", QStringLiteral("ERROR: unknown audio manager mode %1").arg(mode));
        return nullptr;
    }
    return std::shared_ptr<AudioManager>(new AudioManager(mode, std::move(links)));
}

AudioManager::AudioManager(int mode, std::shared_ptr<MediaPipelineLinks> links)
    : mode_(mode),
      links_(links ? std::move(links) : MediaPipelineLinks::session()),
      queue_(std::make_unique<orv::SerialQueue>(QStringLiteral("OrvantideAudioManagerSerialQueue")))
{
    if (mode_ == AMMODE_PCM_DIRECT || mode_ == AMMODE_PCM_BUFFERED) setUpPcmToAacEncoder();
}

AudioManager::~AudioManager()
{
    terminateOperation_.store(true);
    // Queued work holds the manager weakly: from here on it does nothing, the stop's clean-up
    // included. That clean-up runs here instead, behind what the queue still has (inline when
    // the last reference went on the queue itself); the queue's work never waits for another
    // thread, so neither does this.
    queue_->sync([this] { endOperation(); });
    queue_.reset();
}

void AudioManager::setUpPcmToAacEncoder()
{
    auto converter = std::make_unique<PCMToAACConverter>(sampleRate_, numberChannels_);
    if (!converter->isValid()) {
        ORNXLog(this, QStringLiteral("ERROR: cannot create a PCM to AAC converter"));
        return;
    }
    pcmToAacConverterFormatDescription_ = converter->formatDescription();
    pcmToAacConverter_ = std::move(converter);
}

uint64_t AudioManager::bytesDuration(uint64_t bytes, uint32_t channels) const
{
    return PCMDataBuffer::durationNSecRepresentedByBytes(bytes, int(channels), sampleRate_);
}

uint64_t AudioManager::durationBytes(uint64_t ns, uint32_t channels) const
{
    return PCMDataBuffer::bytesRepresentingDurationNSec(ns, int(channels), sampleRate_);
}

void AudioManager::startAudioAtTime(uint64_t timeNs)
{
    queue_->async([weak = weak_from_this(), timeNs]() {
        auto self = weak.lock();
        if (!self || self->terminateOperation_.load()) return;
        ORNX_DCHECK_ON(*self->queue_);
        ORNXLog(self.get(),
                QStringLiteral("Start AudioManager in mode %1 at time %2").arg(self->mode_).arg(timeNs));
        if (self->mode_ == AMMODE_SILENT) {
            self->generateSilentAudioSinceCaptureTime(timeNs);
        } else if (self->mode_ == AMMODE_PCM_BUFFERED) {
            self->currentPCMDataBuffer_ = std::make_unique<PCMDataBuffer>(timeNs, int(self->numberChannels_));
            self->deliverInitialSilentAudio(self->startupSilenceDuration_);
        } else if (self->mode_ == AMMODE_PCM_DIRECT) {
            self->watchCapturedSound();
        }
    });
}

void AudioManager::deliverAudioSample(const AudioSampleBuffer& sample)
{
    if (terminateOperation_.load() || mode_ == AMMODE_SILENT || sample.description.formatID == 0) return;
    if (sample.data.isEmpty()) {
        ORNXLog(this, QStringLiteral("WARNING: failed to get the audio data. Dropping data."));
        return;
    }
    const uint32_t format = sample.description.formatID;
    if (format == kAudioFormatMPEG4AAC || format == kAudioFormatMPEG4AAC_ELD_SBR) {
        deliverAudioAACData(reinterpret_cast<const uint8_t*>(sample.data.constData()),
                            size_t(sample.data.size()), sample.presentationTimeNs, true,
                            sample.formatDescription);
    } else if (format == kAudioFormatLinearPCM) {
        // QByteArray shares the bytes: the queue gets the sample without a copy.
        queue_->async([weak = weak_from_this(), sample]() {
            if (auto self = weak.lock()) self->handleCapturedPCM(sample);
        });
    } else {
        ORNXLog(this, QStringLiteral("WARNING: unsupported audio data format ID %1. Dropping data.")
                          .arg(int32_t(format)));
    }
}

void AudioManager::handleCapturedPCM(const AudioSampleBuffer& sample)
{
    ORNX_DCHECK_ON(*queue_);
    if (terminateOperation_.load() || mode_ == AMMODE_AAC_PASSTHROUGH) return;
    // The encoder takes interleaved 16-bit PCM of the stream's rate and channel count; other
    // layouts would be read as noise.
    const auto& d = sample.description;
    if (!d.isPCM16() || d.channelsPerFrame != numberChannels_ ||
        uint32_t(d.sampleRate) != uint32_t(sampleRate_)) {
        if (!warnedAboutPCMLayout_) {
            warnedAboutPCMLayout_ = true;
            ORNXLog(this, QStringLiteral(
                              "WARNING: unsupported PCM layout (%1 Hz, %2 channels, %3 bits). Dropping data.")
                              .arg(d.sampleRate)
                              .arg(d.channelsPerFrame)
                              .arg(d.bitsPerChannel));
        }
        return;
    }
    // A buffer that ends inside a frame would shift every later sample by a byte or two and
    // turn the rest of the session's sound into noise.
    if (d.bytesPerFrame == 0 || sample.data.size() % d.bytesPerFrame != 0) {
        ORNXLog(this,
                QStringLiteral("WARNING: PCM buffer of %1 bytes is not a whole number of %2-byte frames. "
                               "Dropping data.")
                    .arg(sample.data.size())
                    .arg(d.bytesPerFrame));
        return;
    }
    if (mode_ == AMMODE_PCM_BUFFERED) {
        enqueuePCMData(sample.data);
        return;
    }
    pcmDirectASBD_ = d;
    pcmArrivedSinceCaptureWatch_ = true;
    QByteArray pcm = sample.data;
    uint64_t captureTime = sample.presentationTimeNs;
    if (!joinTimeLine(pcm, captureTime, d.bytesPerFrame)) return;
    encodeAndDeliverPCMData(pcm, captureTime);
}

bool AudioManager::joinTimeLine(QByteArray& pcm, uint64_t& captureTime, uint32_t bytesPerFrame)
{
    ORNX_DCHECK_ON(*queue_);
    if (nextPCMDirectCaptureTimeNSec_ == 0)
        return true;  // nothing was delivered yet: the sound starts the line
    const uint32_t channels = pcmDirectASBD_.channelsPerFrame;
    // The line ends behind the bytes still waiting for a whole chunk.
    const auto lineEnd = [&] {
        return nextPCMDirectCaptureTimeNSec_ + bytesDuration(uint64_t(leftoverPCMBytes_.size()), channels);
    };
    uint64_t joint = lineEnd();
    // Sound right behind the line keeps its own time: the times of a continuous capture differ
    // from the line's only by their rounding to nanoseconds, which the line must not collect.
    if (captureTime + kJoinToleranceNs >= joint && captureTime <= joint + kJoinToleranceNs) return true;
    if (captureTime < joint) {
        // Sound already sent (captured or silence) covers the start of this sound.
        const uint64_t covered = durationBytes(joint - captureTime, channels) / bytesPerFrame * bytesPerFrame;
        framesDroppedOnTheLine_ += std::min(covered, uint64_t(pcm.size())) / bytesPerFrame;
        if (covered >= uint64_t(pcm.size())) return false;  // all of it: the next one may join
        pcm = pcm.mid(qsizetype(covered));
    } else {
        // Nothing was captured for a while (a server that stood still, a capture that started
        // late): silence up to the sound, however long that was, so that the sound keeps its
        // own time.
        fillTimeLineWithSilence(captureTime);
        joint = lineEnd();
        const uint64_t hole =
            captureTime > joint ? durationBytes(captureTime - joint, channels) / bytesPerFrame * bytesPerFrame
                                : 0;
        framesOfSilenceOnTheLine_ += hole / bytesPerFrame;
        pcm.prepend(QByteArray(qsizetype(hole), '\0'));
    }
    captureTime = joint;
    return true;
}

void AudioManager::skipAudioFromTime(uint64_t from, uint64_t till)
{
    startSkipTime_.store(from);
    endSkipTime_.store(till);
    if (terminateOperation_.load() || (mode_ != AMMODE_PCM_DIRECT && mode_ != AMMODE_PCM_BUFFERED)) return;
    queue_->async([weak = weak_from_this(), from, till]() {
        auto self = weak.lock();
        if (!self) return;
        ORNX_DCHECK_ON(*self->queue_);
        if (self->mode_ == AMMODE_PCM_DIRECT) {
            self->nextPCMDirectCaptureTimeNSec_ = till;
        } else if (self->currentPCMDataBuffer_) {
            self->deliverPCMDataTillTime(from);
            self->currentPCMDataBuffer_->setStartCaptureTime(till);
            self->currentPCMDataBuffer_->setEndCaptureTime(till);
        }
    });
}

void AudioManager::stopOperation()
{
    terminateOperation_.store(true);
    queue_->async([weak = weak_from_this()]() {
        if (auto self = weak.lock()) self->endOperation();
    });
}

void AudioManager::endOperation()
{
    ORNX_DCHECK_ON(*queue_);
    if (std::exchange(operationEnded_, true)) return;
    if (pcmToAacConverter_)
        pcmToAacConverter_->flush(nullptr);  // the held-back tail: nobody takes it any more
    // Said at every stop of a time line, also with nothing carried: it shows that the stop's
    // work ran.
    if (mode_ == AMMODE_PCM_DIRECT || mode_ == AMMODE_PCM_BUFFERED)
        ORNXLog(this, QStringLiteral("The sound's time line carried %1 ms of silence where no sound was "
                                     "captured and dropped %2 ms of captured sound that lay on "
                                     "sound already sent")
                          .arg(framesOfSilenceOnTheLine_ * 1000 / uint64_t(sampleRate_))
                          .arg(framesDroppedOnTheLine_ * 1000 / uint64_t(sampleRate_)));
    pcmToAacConverter_.reset();
    pcmToAacConverterFormatDescription_.reset();
    currentPCMDataBuffer_.reset();
    pcmDataBuffersQueue_.clear();
}

void AudioManager::deliverAudioAACData(const uint8_t* aac, size_t size, uint64_t captureTime,
                                       bool addADTSHeader, const AudioFormatDescriptionPtr& formatDescription)
{
    if (terminateOperation_.load() || !aac || size == 0) return;
    if (startSkipTime_.load() <= captureTime && captureTime <= endSkipTime_.load())
        return;  // the video is being accelerated over this span
    const bool hasMuxer = links_->hasMuxer();
    if (!hasMuxer && !links_->hasTSEncoder()) return;
    const auto origin = links_->streamOrigin();
    if (!origin || origin->startPlaybackTime == 0) return;  // no video frame delivered yet
    const uint64_t streamStart = origin->startPlaybackTime + origin->playbackAccelerationAccumulatedTime;
    if (captureTime < streamStart) return;
    const uint64_t total = size + (addADTSHeader ? ADTSFraming::kHeaderSize : 0);
    if (addADTSHeader && total > ADTSFraming::kMaxFrameLength) {
        ORNXLog(this, QStringLiteral(
                          "WARNING: an AAC packet of %1 bytes does not fit an ADTS frame. Dropping data.")
                          .arg(size));
        return;
    }
    AudioDataChunk chunk;
    chunk.data.reset(new uint8_t[total]);
    chunk.size = total;
    uint8_t* out = chunk.data.get();
    if (addADTSHeader) {
        ADTSFraming::writeHeader(out, uint32_t(total), numberChannels_);
        out += ADTSFraming::kHeaderSize;
    }
    std::memcpy(out, aac, size);
    chunk.captureTimeNs = captureTime;
    chunk.ptsNs = captureTime - streamStart;
    if (hasMuxer) {
        chunk.formatDescription = formatDescription;
        links_->pushAudioToMuxer(std::move(chunk));
    } else {
        links_->pushAudioToTSEncoder(std::move(chunk));
    }
}

void AudioManager::generateSilentAudioSinceCaptureTime(uint64_t t)
{
    ORNX_DCHECK_ON(*queue_);
    nextSilentCaptureTime_ = t;
    runSilentStream();
}

void AudioManager::runSilentStream()
{
    ORNX_DCHECK_ON(*queue_);
    if (terminateOperation_.load()) return;
    const uint64_t now = uint64_t(orv::nowNs());
    uint64_t& t = nextSilentCaptureTime_;
    if (now >= t && now - t >= ADTSFraming::kSilentFramePeriodNs)
        deliverSilentFrames((now - t) / ADTSFraming::kSilentFramePeriodNs);
    // The next frame is due one period after its own capture time.
    const int64_t delay = int64_t(t) - int64_t(now) + int64_t(ADTSFraming::kSilentFramePeriodNs);
    queue_->after(delay, [weak = weak_from_this()]() {
        if (auto self = weak.lock()) self->runSilentStream();
    });
}

void AudioManager::deliverSilentFrames(uint64_t count)
{
    ORNX_DCHECK_ON(*queue_);
    const auto& frame = ADTSFraming::silentFrame();
    const auto formatDescription = ADTSFraming::silentFormatDescription(sampleRate_, numberChannels_);
    for (; count > 0; --count) {
        deliverAudioAACData(frame.data(), frame.size(), nextSilentCaptureTime_, false, formatDescription);
        nextSilentCaptureTime_ += ADTSFraming::kSilentFramePeriodNs;
    }
}

void AudioManager::deliverSilentAudioThrough(uint64_t captureTime)
{
    if (mode_ != AMMODE_SILENT || terminateOperation_.load()) return;
    queue_->async([weak = weak_from_this(), captureTime]() {
        auto self = weak.lock();
        if (!self || self->terminateOperation_.load() || self->nextSilentCaptureTime_ == 0) return;
        ORNX_DCHECK_ON(*self->queue_);
        // Up to the first frame that begins at or after that time, never for a time the clock
        // has not reached.
        const uint64_t through = std::min(captureTime, uint64_t(orv::nowNs()));
        const uint64_t period = ADTSFraming::kSilentFramePeriodNs;
        const uint64_t next = self->nextSilentCaptureTime_;
        if (next < through + period) self->deliverSilentFrames((through + period - next - 1) / period + 1);
    });
}

// ---- PCM modes ----

void AudioManager::encodePCMPacketToAACAndDeliverWithCaptureTime(const uint8_t* chunk, uint64_t t)
{
    ORNX_DCHECK_ON(*queue_);
    if (terminateOperation_.load() || !pcmToAacConverter_) return;
    const int status = pcmToAacConverter_->encodeChunk(
        chunk, pcmToAacConverter_->chunkBytes(), t, [this](PCMToAACConverter::Packet&& packet) {
            deliverAudioAACData(packet.data.data(), packet.data.size(), packet.captureTimeNs, true,
                                pcmToAacConverterFormatDescription_);
        });
    if (status != 0)
        ORNXLog(this, QStringLiteral(
                          "ERROR: cannot convert audio packet from PCM to AAC, status %1. Dropping audio "
                          "data.")
                          .arg(status));
}

void AudioManager::encodeAndDeliverPCMData(const QByteArray& pcm, uint64_t captureTime)
{
    ORNX_DCHECK_ON(*queue_);
    const uint32_t channels =
        pcmDirectASBD_.channelsPerFrame ? pcmDirectASBD_.channelsPerFrame : numberChannels_;
    QByteArray bytes = pcm;
    uint64_t t = captureTime;
    if (!leftoverPCMBytes_.isEmpty()) {
        bytes = leftoverPCMBytes_ + pcm;
        const uint64_t back = bytesDuration(uint64_t(leftoverPCMBytes_.size()), channels);
        t = t > back ? t - back : 0;
    }
    const uint32_t chunk = kAacEncoderInputBufferSize;
    const qsizetype whole = bytes.size() / chunk * chunk;
    leftoverPCMBytes_ = bytes.mid(whole);
    const uint64_t chunkDuration = bytesDuration(chunk, channels);
    for (qsizetype offset = 0; offset < whole; offset += chunk) {
        encodePCMPacketToAACAndDeliverWithCaptureTime(
            reinterpret_cast<const uint8_t*>(bytes.constData()) + offset, t);
        t += chunkDuration;
    }
    nextPCMDirectCaptureTimeNSec_ = t;
}

void AudioManager::startPCMDirectSilentAudioGeneration()
{
    if (mode_ != AMMODE_PCM_DIRECT) {
        ORNXLog(this,
                QStringLiteral("WARNING: %1 requires the mode AMMODE_PCM_DIRECT, but is used in mode %2,")
                    .arg(QStringLiteral("AudioManager::startPCMDirectSilentAudioGeneration"))
                    .arg(mode_));
        return;
    }
    isGeneratingPCMDirectSilentAudio_.store(true);
    const uint64_t generation = pcmDirectSilenceGeneration_.fetch_add(1) + 1;
    queue_->after(int64_t(kPcmDirectSilentAudioChunkDurationNSec), [weak = weak_from_this(), generation]() {
        if (auto self = weak.lock()) self->generatePCMDirectSilentAudio(generation);
    });
}

void AudioManager::stopPCMDirectSilentAudioGeneration()
{
    if (mode_ != AMMODE_PCM_DIRECT) {
        ORNXLog(this,
                QStringLiteral("WARNING: %1 requires the mode AMMODE_PCM_DIRECT, but is used in mode %2,")
                    .arg(QStringLiteral("AudioManager::stopPCMDirectSilentAudioGeneration"))
                    .arg(mode_));
        return;
    }
    isGeneratingPCMDirectSilentAudio_.store(false);
}

void AudioManager::generatePCMDirectSilentAudio(uint64_t generation)
{
    ORNX_DCHECK_ON(*queue_);
    if (terminateOperation_.load() || !isGeneratingPCMDirectSilentAudio_.load() ||
        generation != pcmDirectSilenceGeneration_.load())
        return;
    const uint64_t now = uint64_t(orv::nowNs());
    startTimeLineWithTheStream();
    // The silence reaches the present however late this run comes: the line never skips time
    // (the host clock stands still while the machine sleeps, so only a process held up that
    // long makes a long span).
    fillTimeLineWithSilence(now);
    queue_->after(int64_t(kPcmDirectSilentAudioChunkDurationNSec), [weak = weak_from_this(), generation]() {
        if (auto self = weak.lock()) self->generatePCMDirectSilentAudio(generation);
    });
}

void AudioManager::startTimeLineWithTheStream()
{
    ORNX_DCHECK_ON(*queue_);
    // Without captured PCM yet, silence starts the time line where the stream starts; nothing
    // is filled before that.
    if (nextPCMDirectCaptureTimeNSec_ != 0) return;
    const auto origin = links_->streamOrigin();
    if (origin && origin->startPlaybackTime != 0)
        nextPCMDirectCaptureTimeNSec_ =
            origin->startPlaybackTime + origin->playbackAccelerationAccumulatedTime;
}

void AudioManager::watchCapturedSound()
{
    ORNX_DCHECK_ON(*queue_);
    if (terminateOperation_.load()) return;
    const int64_t now = orv::nowNs();
    // A run this late means that the whole process was held up, the capture's thread too:
    // what the server kept for it meanwhile is still on its way, so the quiet counts afresh.
    const bool heldUp = lastCaptureWatchNs_ != 0 && now - lastCaptureWatchNs_ > kCaptureWatchHeldUpNs;
    lastCaptureWatchNs_ = now;
    if (std::exchange(pcmArrivedSinceCaptureWatch_, false) || heldUp || captureQuietSinceNs_ == 0) {
        captureQuietSinceNs_ = now;
    } else if (now - captureQuietSinceNs_ >= kCaptureStallNs) {
        // The capture delivers nothing while the clock goes on (the sound server stands still,
        // or stopped the recording without a word): the line goes on with silence, as far
        // behind the clock as sound may still come late.
        startTimeLineWithTheStream();
        fillTimeLineWithSilence(uint64_t(now - kCaptureStallNs));
    }
    queue_->after(kCaptureWatchIntervalNs, [weak = weak_from_this()]() {
        if (auto self = weak.lock()) self->watchCapturedSound();
    });
}

void AudioManager::fillTimeLineWithSilence(uint64_t until)
{
    ORNX_DCHECK_ON(*queue_);
    if (nextPCMDirectCaptureTimeNSec_ == 0 || nextPCMDirectCaptureTimeNSec_ >= until) return;
    const uint32_t channels =
        pcmDirectASBD_.channelsPerFrame ? pcmDirectASBD_.channelsPerFrame : numberChannels_;
    const uint64_t chunks =
        durationBytes(until - nextPCMDirectCaptureTimeNSec_, channels) / kAacEncoderInputBufferSize;
    // A chunk at a time, so that a long span is never held at once; the first chunk begins
    // with the bytes still waiting for a whole one.
    for (uint64_t k = 0; k < chunks && !terminateOperation_.load(); ++k) {
        QByteArray silence(qsizetype(kAacEncoderInputBufferSize), '\0');
        std::memcpy(silence.data(), leftoverPCMBytes_.constData(), size_t(leftoverPCMBytes_.size()));
        framesOfSilenceOnTheLine_ +=
            (kAacEncoderInputBufferSize - uint64_t(leftoverPCMBytes_.size())) / (channels * 2);
        leftoverPCMBytes_.clear();
        encodeAndDeliverPCMData(silence, nextPCMDirectCaptureTimeNSec_);
    }
}

void AudioManager::enqueuePCMData(const QByteArray& pcm)
{
    ORNX_DCHECK_ON(*queue_);
    if (terminateOperation_.load() || !currentPCMDataBuffer_) return;
    if (!links_->hasTSEncoder() && !links_->hasMuxer()) return;
    const auto origin = links_->streamOrigin();
    if (!origin || origin->startPlaybackTime == 0) return;
    // Placed at its arrival on the host clock, in the stream's own layout.
    uint64_t t = uint64_t(orv::nowNs());
    QByteArray bytes = pcm;
    PCMDataBuffer* buffer = currentPCMDataBuffer_.get();
    if (t < buffer->startCaptureTime()) {
        const uint64_t cut = durationBytes(buffer->startCaptureTime() - t, numberChannels_);
        if (cut >= uint64_t(bytes.size())) return;
        bytes = bytes.mid(qsizetype(cut));
        t = buffer->startCaptureTime();
    }
    uint64_t offset = durationBytes(t - buffer->startCaptureTime(), numberChannels_);
    if (offset + uint64_t(bytes.size()) > buffer->maxSize()) {
        ORNXLog(this, QStringLiteral(
                          "Insufficient space in the current pcmDataBuffer. Deliver this buffer and create a "
                          "new one."));
        enqueueCurrentPCMDataBufferOfByteSize(offset);
        buffer = currentPCMDataBuffer_.get();
        offset = 0;
        if (uint64_t(bytes.size()) > buffer->maxSize()) bytes.truncate(qsizetype(buffer->maxSize()));
    }
    std::memcpy(buffer->data() + offset, bytes.constData(), size_t(bytes.size()));
    enqueueCurrentPCMDataBufferOfByteSize(offset + uint64_t(bytes.size()));
    queue_->async([weak = weak_from_this()]() {
        if (auto self = weak.lock()) self->deliverPCMDataBuffersQueue();
    });
}

void AudioManager::enqueueCurrentPCMDataBufferOfByteSize(uint64_t n)
{
    ORNX_DCHECK_ON(*queue_);
    PCMDataBuffer* buffer = currentPCMDataBuffer_.get();
    if (!buffer) return;
    if (n > buffer->maxSize()) {
        ORNXLog(this, QStringLiteral("WARNING: Cannot deliver %1 bytes from the PCM buffer, delivering %2")
                          .arg(n)
                          .arg(buffer->maxSize()));
        n = buffer->maxSize();
    }
    if (n < kAacEncoderInputBufferSize) return;
    const uint64_t tail = n % kAacEncoderInputBufferSize;
    const QByteArray carried(reinterpret_cast<const char*>(buffer->data()) + (n - tail), qsizetype(tail));
    n -= tail;
    buffer->setEndCaptureTime(buffer->startCaptureTime() + bytesDuration(n, numberChannels_));
    auto next =
        std::make_unique<PCMDataBuffer>(buffer->endCaptureTime(), sampleRate_, int(numberChannels_), carried);
    pcmDataBuffersQueue_.push_back(std::move(currentPCMDataBuffer_));
    currentPCMDataBuffer_ = std::move(next);
}

void AudioManager::deliverPCMDataBuffersQueue()
{
    ORNX_DCHECK_ON(*queue_);
    for (const auto& buffer : pcmDataBuffersQueue_) {
        uint64_t t = buffer->startCaptureTime();
        const uint64_t bytes =
            durationBytes(buffer->endCaptureTime() - buffer->startCaptureTime(), numberChannels_);
        const uint64_t chunkDuration = bytesDuration(kAacEncoderInputBufferSize, numberChannels_);
        for (uint64_t offset = 0; offset + kAacEncoderInputBufferSize <= bytes;
             offset += kAacEncoderInputBufferSize) {
            encodePCMPacketToAACAndDeliverWithCaptureTime(buffer->data() + offset, t);
            t += chunkDuration;
        }
    }
    pcmDataBuffersQueue_.clear();
}

void AudioManager::deliverPCMDataTillTime(uint64_t till)
{
    ORNX_DCHECK_ON(*queue_);
    PCMDataBuffer* buffer = currentPCMDataBuffer_.get();
    if (buffer && buffer->startCaptureTime() < till) {
        const uint64_t bytes = durationBytes(till - buffer->startCaptureTime(), numberChannels_);
        if (bytes >= kAacEncoderInputBufferSize)
            enqueueCurrentPCMDataBufferOfByteSize(bytes);  // silence where no PCM arrived
    }
    queue_->async([weak = weak_from_this()]() {
        if (auto self = weak.lock()) self->deliverPCMDataBuffersQueue();
    });
}

void AudioManager::testForDeliveryTimeout()
{
    ORNX_DCHECK_ON(*queue_);
    if (terminateOperation_.load()) return;
    const uint64_t now = uint64_t(orv::nowNs());
    const uint64_t lag = uint64_t(deliveryTimeoutSec_ * kNanosecondsPerSecond);
    deliverPCMDataTillTime(now > lag ? now - lag : 0);
    const int64_t interval = int64_t(std::max(lag, kMinDeliveryCheckIntervalNs));
    queue_->after(interval, [weak = weak_from_this()]() {
        if (auto self = weak.lock()) self->testForDeliveryTimeout();
    });
}

void AudioManager::deliverInitialSilentAudio(double seconds)
{
    ORNX_DCHECK_ON(*queue_);
    if (seconds > 0 && currentPCMDataBuffer_) {
        // The stream begins with this much silence: the start of the buffer stays zero.
        enqueueCurrentPCMDataBufferOfByteSize(
            durationBytes(uint64_t(seconds * kNanosecondsPerSecond), numberChannels_));
    }
    const int64_t delay =
        int64_t(std::max(uint64_t(deliveryTimeoutSec_ * kNanosecondsPerSecond), kMinDeliveryCheckIntervalNs));
    queue_->after(delay, [weak = weak_from_this()]() {
        if (auto self = weak.lock()) self->testForDeliveryTimeout();
    });
}
