#include "capture/FFmpegMuxer.h"

#include <QDir>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ORNXCommon/ORNXLog.h"
#include "capture/CMAFBoxReader.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {

// mp4 muxer flags: an empty moov first, a new fragment at each video key frame, data offsets
// relative to the moof (what CMAF players expect).
constexpr const char* kMovFlags = "empty_moov+frag_keyframe+default_base_moof";
constexpr int kInitialSegmentCapacity = 153'600;
constexpr int kFragmentCapacity = 512'000;

// FFmpeg's messages go to standard output as they are, whatever their level.
void printFFmpegLog(void*, int, const char* format, va_list args)
{
    std::vprintf(format, args);
}

void installFFmpegLog()
{
    static const bool installed = [] {
        av_log_set_level(AV_LOG_VERBOSE);
        av_log_set_callback(printFFmpegLog);
        return true;
    }();
    (void)installed;
}

bool setCodecExtradata(AVCodecParameters* par, const uint8_t* data, size_t size)
{
    auto* buffer = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!buffer) return false;
    std::memcpy(buffer, data, size);
    av_freep(&par->extradata);
    par->extradata = buffer;
    par->extradata_size = int(size);
    return true;
}

}  // namespace

struct FFmpegMuxer::Private {
    struct VideoFrame {
        std::unique_ptr<uint8_t[]> data;
        uint64_t size = 0;
        uint64_t captureTimeNSec = 0;
        uint64_t ptsNSec = 0;
        std::vector<uint8_t> extradata;
        bool isKeyframe = false;
    };
    struct AudioChunk {
        std::unique_ptr<uint8_t[]> aacData;
        uint64_t size = 0;
        uint64_t captureTimeNSec = 0;
        uint64_t ptsNSec = 0;
        AudioFormatDescriptionPtr formatDescription;
    };

    ~Private() { release(); }
    void release()
    {
        if (ofmt_ctx) {
            // The output context is ours (custom I/O): free its buffer and itself.
            if (ofmt_ctx->pb) {
                av_freep(&ofmt_ctx->pb->buffer);
                avio_context_free(&ofmt_ctx->pb);
            }
            avformat_free_context(ofmt_ctx);
            ofmt_ctx = nullptr;
        }
        av_bsf_free(&avbsctx);
        av_packet_free(&packet);
    }

    AVFormatContext* ofmt_ctx = nullptr;
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    AVBSFContext* avbsctx = nullptr;
    AVPacket* packet = nullptr;
    bool isVideoExtraDataSet = false;
    bool isAudioExtraDataSet = false;
    bool headerWritten = false;
    bool waitForFirstKeyFrameAfterHeaderIsWritten = false;
    bool keyframePushed = false;
    std::deque<VideoFrame> pendingVideoFrames;  // oldest first
    std::deque<AudioChunk> pendingAudioFrames;  // oldest first
    int64_t lastKeyFramePushedTime = 0;
    uint64_t lastPts = 0;  // µs

    int64_t flushDataCounter = -1;  // output writes so far minus one
    bool initialSegmentHandedOut = false;
    int64_t flush_last_fragments_count = -1;
    int64_t last_track_duration = 0;
    QByteArray muxOutInitialSegment;
    QByteArray muxOutFragment;
    CMAFBoxReader boxes{1};  // the video track
};

std::shared_ptr<FFmpegMuxer> FFmpegMuxer::initWithVideoSettings(const VideoSettings& settings,
                                                                bool delayMuxedStream,
                                                                int32_t maxFragmentDurationInMiliSec,
                                                                int32_t minFragmentDurationInMiliSec)
{
    return initWithVideoSettings(settings, delayMuxedStream, maxFragmentDurationInMiliSec,
                                 minFragmentDurationInMiliSec, Options{});
}

std::shared_ptr<FFmpegMuxer> FFmpegMuxer::initWithVideoSettings(const VideoSettings& settings,
                                                                bool delayMuxedStream,
                                                                int32_t maxFragmentDurationInMiliSec,
                                                                int32_t minFragmentDurationInMiliSec,
                                                                Options options)
{
    std::shared_ptr<FFmpegMuxer> muxer(new FFmpegMuxer(delayMuxedStream, options));
    muxer->setUp_ = muxer->setUp(settings, maxFragmentDurationInMiliSec, minFragmentDurationInMiliSec);
    if (!muxer->setUp_) muxer->d_->release();
    return muxer;
}

FFmpegMuxer::FFmpegMuxer(bool delayMuxedStream, Options options)
    : delayed_(delayMuxedStream),
      streamMuxingDelayNSec_(delayMuxedStream ? kDelayedModeDelayNs : 0),
      d_(std::make_unique<Private>())
{
    if (options.inRunner) {
        inRunner_ = options.inRunner;
    } else {
        ownInQueue_ = std::make_unique<orv::SerialQueue>(QStringLiteral("FFMpegMuxerInDataQueue"));
        inRunner_ = ownInQueue_.get();
    }
    d_->muxOutInitialSegment.reserve(kInitialSegmentCapacity);
    d_->muxOutFragment.reserve(kFragmentCapacity);
}

FFmpegMuxer::~FFmpegMuxer()
{
    finalized_.store(true);
    std::vector<WaitingRead> waiting;
    {
        orv::MutexLock lock(outMutex_);
        waiting = std::exchange(returnBlocks_, {});
    }
    for (auto& read : waiting) read.completion(QByteArray(), 0, 0, 0, 0);
    ownInQueue_.reset();  // ends the queue (its pending tasks hold the muxer weakly)
    d_.reset();
}

bool FFmpegMuxer::setUp(const VideoSettings& settings, int32_t maxFragmentMs, int32_t minFragmentMs)
{
    installFFmpegLog();
    Private& d = *d_;
    // The file name only chooses the format; nothing is opened.
    const QByteArray fileName = (QDir::homePath() + QStringLiteral("/out.mp4")).toUtf8();
    if (avformat_alloc_output_context2(&d.ofmt_ctx, nullptr, "mp4", fileName.constData()) < 0 ||
        !d.ofmt_ctx) {
        ORNXLog(this, QStringLiteral("ERROR: the mp4 output format is not available"));
        return false;
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kOutputBufferSize));
    if (!buffer) return false;
    d.ofmt_ctx->pb =
        avio_alloc_context(buffer, kOutputBufferSize, 1, this, nullptr, &FFmpegMuxer::writeOutput, nullptr);
    if (!d.ofmt_ctx->pb) {
        av_free(buffer);
        return false;
    }
    d.ofmt_ctx->pb->seekable = 0;
    d.ofmt_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    const bool globalHeader = d.ofmt_ctx->oformat->flags & AVFMT_GLOBALHEADER;
    (void)globalHeader;  // mp4 keeps codec data in the moov: both streams carry extradata

    d.video = avformat_new_stream(d.ofmt_ctx, nullptr);
    if (!d.video) return false;
    d.video->id = 0;
    AVCodecParameters* vp = d.video->codecpar;
    vp->codec_type = AVMEDIA_TYPE_VIDEO;
    vp->codec_id = AV_CODEC_ID_H264;
    vp->width = int(settings.width);
    vp->height = int(settings.height);
    vp->format = AV_PIX_FMT_NV12;
    vp->video_delay = 0;  // no B-frames
    d.video->time_base = AVRational{1, kVideoTimeScale};

    AVDictionary* movOptions = nullptr;
    av_dict_set(&movOptions, "movflags", kMovFlags, 0);
    av_dict_set_int(&movOptions, "frag_duration", int64_t(maxFragmentMs) * 1000, 0);
    av_dict_set_int(&movOptions, "min_frag_duration", int64_t(minFragmentMs) * 1000, 0);
    av_dict_set_int(&movOptions, "frag_interleave", 0, 0);
    const int optionsSet = av_opt_set_dict2(d.ofmt_ctx->priv_data, &movOptions, 0);
    av_dict_free(&movOptions);
    if (optionsSet < 0) {
        ORNXLog(this, QStringLiteral("ERROR: the mp4 muxer refused its fragment options"));
        return false;
    }

    d.audio = avformat_new_stream(d.ofmt_ctx, nullptr);
    if (!d.audio) return false;
    d.audio->id = 1;
    AVCodecParameters* ap = d.audio->codecpar;
    ap->codec_type = AVMEDIA_TYPE_AUDIO;
    ap->codec_id = AV_CODEC_ID_AAC;
    ap->profile = FF_PROFILE_AAC_LOW;
    ap->sample_rate = kAudioSampleRate;
    av_channel_layout_uninit(&ap->ch_layout);
    av_channel_layout_default(&ap->ch_layout, 2);
    ap->format = AV_SAMPLE_FMT_S16;
    ap->frame_size = 1024;
    d.audio->time_base = AVRational{1, kAudioSampleRate};

    const AVBitStreamFilter* filter = av_bsf_get_by_name("aac_adtstoasc");
    if (!filter || av_bsf_alloc(filter, &d.avbsctx) < 0) {
        ORNXLog(this, QStringLiteral("ERROR: the aac_adtstoasc filter is not available"));
        return false;
    }
    if (avcodec_parameters_copy(d.avbsctx->par_in, ap) < 0) return false;
    d.avbsctx->time_base_in = d.audio->time_base;
    if (av_bsf_init(d.avbsctx) < 0) return false;
    d.packet = av_packet_alloc();
    if (!d.packet) return false;
    av_dump_format(d.ofmt_ctx, 0, fileName.constData(), 1);
    return true;
}

void FFmpegMuxer::postIn(std::function<void()> task)
{
    if (finalized_.load() || !setUp_) return;
    inRunner_->post(std::move(task));
}

// --- Pushes

void FFmpegMuxer::pushVideoFrame(CompressedVideoFrame&& frame)
{
    std::weak_ptr<FFmpegMuxer> weak = weak_from_this();
    auto shared = std::make_shared<CompressedVideoFrame>(std::move(frame));
    postIn([weak, shared] {
        if (auto self = weak.lock(); self && !self->finalized_.load())
            self->muxVideoFrame(std::move(*shared));
    });
}

void FFmpegMuxer::pushVideoFrame(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t captureTime,
                                 uint64_t pts, std::vector<uint8_t> extradata, bool isKeyframe)
{
    auto frame = std::make_shared<Private::VideoFrame>();
    frame->data = std::move(data);
    frame->size = size;
    frame->captureTimeNSec = captureTime;
    frame->ptsNSec = pts;
    frame->extradata = std::move(extradata);
    frame->isKeyframe = isKeyframe;
    std::weak_ptr<FFmpegMuxer> weak = weak_from_this();
    postIn([weak, frame] {
        auto self = weak.lock();
        if (!self || self->finalized_.load()) return;
        if (self->delayed_) {
            self->d_->pendingVideoFrames.push_back(std::move(*frame));
        } else {
            self->muxVideoFrame(std::move(frame->data), frame->size, frame->ptsNSec, frame->extradata,
                                frame->isKeyframe);
        }
    });
}

void FFmpegMuxer::pushAudioDataChunk(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t captureTime,
                                     uint64_t pts, AudioFormatDescriptionPtr formatDescription)
{
    auto chunk = std::make_shared<Private::AudioChunk>();
    chunk->aacData = std::move(data);
    chunk->size = size;
    chunk->captureTimeNSec = captureTime;
    chunk->ptsNSec = pts;
    chunk->formatDescription = std::move(formatDescription);
    std::weak_ptr<FFmpegMuxer> weak = weak_from_this();
    postIn([weak, chunk] {
        auto self = weak.lock();
        if (!self || self->finalized_.load()) return;
        if (self->delayed_) {
            self->d_->pendingAudioFrames.push_back(std::move(*chunk));
            self->muxMaturedFrames();
        } else {
            self->muxAudioDataChunk(std::move(chunk->aacData), chunk->size, chunk->captureTimeNSec,
                                    chunk->ptsNSec, chunk->formatDescription);
        }
    });
}

void FFmpegMuxer::pushAudioDataChunk(AudioDataChunk&& chunk)
{
    pushAudioDataChunk(std::move(chunk.data), chunk.size, chunk.captureTimeNs, chunk.ptsNs,
                       std::move(chunk.formatDescription));
}

// --- Muxing, on the input queue

void FFmpegMuxer::muxMaturedFrames()
{
    Private& d = *d_;
    const uint64_t now = uint64_t(orv::nowNs());
    while (!d.pendingVideoFrames.empty() &&
           d.pendingVideoFrames.front().captureTimeNSec + streamMuxingDelayNSec_ <= now) {
        Private::VideoFrame frame = std::move(d.pendingVideoFrames.front());
        d.pendingVideoFrames.pop_front();
        muxVideoFrame(std::move(frame.data), frame.size, frame.ptsNSec, frame.extradata, frame.isKeyframe);
        if (finalized_.load()) return;
    }
    while (!d.pendingAudioFrames.empty() &&
           d.pendingAudioFrames.front().captureTimeNSec + streamMuxingDelayNSec_ <= now) {
        Private::AudioChunk chunk = std::move(d.pendingAudioFrames.front());
        d.pendingAudioFrames.pop_front();
        muxAudioDataChunk(std::move(chunk.aacData), chunk.size, chunk.captureTimeNSec, chunk.ptsNSec,
                          chunk.formatDescription);
        if (finalized_.load()) return;
    }
}

bool FFmpegMuxer::setVideoExtradata(const std::vector<uint8_t>& extradata)
{
    Private& d = *d_;
    if (d.video->codecpar->extradata_size == 0 && !extradata.empty())
        setCodecExtradata(d.video->codecpar, extradata.data(), extradata.size());
    // A header without the parameter sets makes a stream no player can decode: wait for a
    // frame that has them.
    if (!d.isVideoExtraDataSet && d.video->codecpar->extradata_size > 0) {
        d.isVideoExtraDataSet = true;
        if (d.isAudioExtraDataSet) write_header();
    }
    return d.isVideoExtraDataSet && d.isAudioExtraDataSet;
}

int FFmpegMuxer::write_header()
{
    Private& d = *d_;
    const int result = avformat_write_header(d.ofmt_ctx, nullptr);
    if (result < 0) {
        ORNXLog(this, QStringLiteral("ERROR: the mp4 header could not be written (%1)").arg(result));
        return 1;
    }
    d.headerWritten = true;
    d.waitForFirstKeyFrameAfterHeaderIsWritten = true;
    forceKeyFrameOnce_.store(true);
    av_dump_format(d.ofmt_ctx, 0, "AVIO memory", 1);
    return 0;
}

void FFmpegMuxer::muxVideoFrame(CompressedVideoFrame&& frame)
{
    Private& d = *d_;
    if (!setVideoExtradata(frame.extradata) || !d.headerWritten) return;
    if (d.waitForFirstKeyFrameAfterHeaderIsWritten) {
        if (!frame.isKeyFrame) return;
        d.waitForFirstKeyFrameAfterHeaderIsWritten = false;
    }
    if (frame.isKeyFrame) {
        d.keyframePushed = true;
        d.lastKeyFramePushedTime = orv::nowNs();
        std::weak_ptr<FFmpegMuxer> weak = weak_from_this();
        inRunner_->postDelayed(kKeyFrameWatchdogDelayNs, [weak] {
            if (auto self = weak.lock(); self && !self->finalized_.load()) self->checkKeyFrameWatchdog();
        });
    }
    writeVideoPacket(frame.data.get(), frame.size, frame.ptsNs, frame.isKeyFrame);
}

void FFmpegMuxer::checkKeyFrameWatchdog()
{
    if (orv::nowNs() - d_->lastKeyFramePushedTime > kKeyFrameWatchdogLimitNs) forceKeyFrameOnce_.store(true);
}

void FFmpegMuxer::muxVideoFrame(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t pts,
                                const std::vector<uint8_t>& extradata, bool isKeyframe)
{
    Private& d = *d_;
    if (!setVideoExtradata(extradata) || !d.headerWritten) return;
    if (d.waitForFirstKeyFrameAfterHeaderIsWritten) {
        if (!isKeyframe) return;
        d.waitForFirstKeyFrameAfterHeaderIsWritten = false;
    }
    if (isKeyframe) d.keyframePushed = true;
    writeVideoPacket(data.get(), size, pts, isKeyframe);
}

void FFmpegMuxer::writeVideoPacket(const uint8_t* data, uint64_t size, uint64_t pts, bool isKeyframe)
{
    Private& d = *d_;
    AVPacket* packet = d.packet;
    if (av_new_packet(packet, int(size)) < 0) return;
    std::memcpy(packet->data, data, size);
    const uint64_t ptsUs = pts / 1000;
    packet->pts = packet->dts = int64_t(ptsUs);
    packet->duration = int64_t(ptsUs) - int64_t(d.lastPts);
    d.lastPts = ptsUs;
    if (isKeyframe) packet->flags |= AV_PKT_FLAG_KEY;
    packet->stream_index = d.video->index;
    if (isKeyframe && keyFrameStartWanted_.exchange(false)) {
        // A reader waits to join: this key frame begins a fragment of its own, also when the
        // current fragment is still shorter than the minimum duration.
        av_interleaved_write_frame(d.ofmt_ctx, nullptr);
        av_write_frame(d.ofmt_ctx, nullptr);
    }
    const int result = av_interleaved_write_frame(d.ofmt_ctx, packet);
    av_packet_unref(packet);
    if (result < 0) ORNXLog(this, QStringLiteral("WARNING: a video frame was not muxed (%1)").arg(result));
}

void FFmpegMuxer::muxAudioDataChunk(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t, uint64_t pts,
                                    const AudioFormatDescriptionPtr& formatDescription)
{
    Private& d = *d_;
    if (!d.isAudioExtraDataSet && formatDescription) {
        const std::vector<uint8_t> config = formatDescription->audioSpecificConfig();
        if (!config.empty() && setCodecExtradata(d.audio->codecpar, config.data(), config.size())) {
            d.isAudioExtraDataSet = true;
            if (d.isVideoExtraDataSet) write_header();
        }
    }
    if (!d.isAudioExtraDataSet || !d.isVideoExtraDataSet || !d.headerWritten ||
        d.waitForFirstKeyFrameAfterHeaderIsWritten)
        return;
    AVPacket* packet = d.packet;
    if (av_new_packet(packet, int(size)) < 0) return;
    std::memcpy(packet->data, data.get(), size);
    const int64_t timestamp = int64_t((unsigned __int128)pts * kAudioSampleRate / 1'000'000'000u);
    packet->pts = packet->dts = timestamp;
    packet->stream_index = d.audio->index;
    if (av_bsf_send_packet(d.avbsctx, packet) < 0) {
        av_packet_unref(packet);
        return;
    }
    while (av_bsf_receive_packet(d.avbsctx, packet) == 0) {
        // Every AAC frame stands alone: the mp4 muxer writes it as a sync sample.
        packet->flags |= AV_PKT_FLAG_KEY;
        packet->stream_index = d.audio->index;
        const int result = av_interleaved_write_frame(d.ofmt_ctx, packet);
        av_packet_unref(packet);
        if (result < 0)
            ORNXLog(this, QStringLiteral("WARNING: an audio frame was not muxed (%1)").arg(result));
    }
}

// --- Output capture, inside FFmpeg's writes on the input queue

int FFmpegMuxer::writeOutput(void* opaque, uint8_t* buf, int size)
{
    static_cast<FFmpegMuxer*>(opaque)->processOutputDataStream(buf, size);
    return size;
}

void FFmpegMuxer::processOutputDataStream(const uint8_t* buf, int size)
{
    Private& d = *d_;
    ++d.flushDataCounter;
    d.boxes.append(buf, size_t(size));
    const int64_t fragments = d.boxes.fragmentCount();
    const int64_t startCTS = d.boxes.startDecodeTime();
    const int64_t duration = d.boxes.trackDuration();

    // FFmpeg writes the header (ftyp, moov) in one or more pieces before the first fragment;
    // all of it goes out together with that fragment.
    const bool initialSegmentPending = !d.initialSegmentHandedOut;
    const int64_t keyFlag = d.keyframePushed ? int64_t(FragmentFlagKeyFrame) : 0;
    const int64_t flags = initialSegmentPending ? int64_t(FragmentFlagInitialSegment) + keyFlag : keyFlag;
    const bool fragmentCompleted = fragments != d.flush_last_fragments_count;
    if (fragmentCompleted) d.keyframePushed = false;
    d.flush_last_fragments_count = fragments;
    d.last_track_duration = duration;

    QByteArray& target = initialSegmentPending ? d.muxOutInitialSegment : d.muxOutFragment;
    target.append(reinterpret_cast<const char*>(buf), size);
    // Until a moof completes, the bytes wait for the next hand-out: the header before the
    // first fragment, or the rest of a fragment larger than FFmpeg's buffer.
    if (!fragmentCompleted || fragments == 0) return;

    const bool keyStart = d.boxes.takeStartsWithSyncSample();
    CMAFFragment fragment{{}, startCTS, duration, fragments, flags, keyStart};
    if (initialSegmentPending) {
        // Kept apart from its first fragment: every new reader starts with it.
        QByteArray written = std::exchange(d.muxOutInitialSegment, QByteArray());
        const qsizetype header = qsizetype(std::clamp<int64_t>(d.boxes.firstMoofOffset(), 0, written.size()));
        {
            orv::MutexLock lock(outMutex_);
            initialSegment_ = written.left(header);
        }
        fragment.data = written.mid(header);
        fragment.flags &= ~int64_t(FragmentFlagInitialSegment);
        fragment.startsWithKeyFrame = true;  // muxing begins with a key frame
        d.initialSegmentHandedOut = true;
    } else {
        fragment.data = d.muxOutFragment;
        d.muxOutFragment = QByteArray();
        d.muxOutFragment.reserve(kFragmentCapacity);
    }
    handOut(std::move(fragment));
}

// --- Hand-out

void FFmpegMuxer::handOut(CMAFFragment fragment)
{
    if (fragment.data.isEmpty()) return;
    std::vector<std::pair<FragmentCompletion, CMAFFragment>> answerable;
    {
        orv::MutexLock lock(outMutex_);
        newestSequenceNumber_ = fragment.sequenceNumber;
        consumableFragmentData_.push_back(std::move(fragment));
        while (consumableFragmentData_.size() > kMaxQueuedFragments) consumableFragmentData_.pop_front();
        for (auto it = returnBlocks_.begin(); it != returnBlocks_.end();) {
            if (auto answer = answerLocked(it->afterSequenceNumber)) {
                answerable.emplace_back(std::move(it->completion), std::move(*answer));
                it = returnBlocks_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: a completion may read again at once.
    for (auto& [completion, answer] : answerable)
        completion(answer.data, answer.startCTS, answer.duration, answer.sequenceNumber, answer.flags);
}

std::optional<FFmpegMuxer::CMAFFragment> FFmpegMuxer::answerLocked(int64_t afterSequenceNumber) const
{
    // A reader that names a hand-out this muxer has made continues after it.
    if (afterSequenceNumber != kNewReader && afterSequenceNumber <= newestSequenceNumber_) {
        for (const CMAFFragment& held : consumableFragmentData_)
            if (held.sequenceNumber > afterSequenceNumber) return held;
        return std::nullopt;
    }
    // Any other reader begins live, with the initial segment and a key frame: the newest
    // hand-out when it starts with one, else the next one that does.
    if (consumableFragmentData_.empty() || !consumableFragmentData_.back().startsWithKeyFrame)
        return std::nullopt;
    CMAFFragment first = consumableFragmentData_.back();
    first.data = initialSegment_ + first.data;
    first.flags |= FragmentFlagInitialSegment;
    return first;
}

void FFmpegMuxer::returnFragmentsWithBlock(int64_t afterSequenceNumber, FragmentCompletion completion)
{
    if (!completion) return;
    std::optional<CMAFFragment> fragment;
    {
        orv::MutexLock lock(outMutex_);
        fragment = answerLocked(afterSequenceNumber);
        if (!fragment && !finalized_.load() && setUp_) {
            // Nothing to hand over yet: wait for the next hand-out. A reader that joins a
            // running stream waits for a key frame: ask the encoder for one.
            const bool joining = newestSequenceNumber_ > 0 && (afterSequenceNumber == kNewReader ||
                                                               afterSequenceNumber > newestSequenceNumber_);
            returnBlocks_.push_back({afterSequenceNumber, std::move(completion)});
            if (joining) {
                keyFrameStartWanted_.store(true);
                forceKeyFrameOnce_.store(true);
            }
            return;
        }
    }
    if (fragment)
        completion(fragment->data, fragment->startCTS, fragment->duration, fragment->sequenceNumber,
                   fragment->flags);
    else
        completion(QByteArray(), 0, 0, 0, 0);  // nothing will ever come
}

size_t FFmpegMuxer::queuedFragmentCount() const
{
    orv::MutexLock lock(outMutex_);
    return consumableFragmentData_.size();
}

size_t FFmpegMuxer::waitingReadCount() const
{
    orv::MutexLock lock(outMutex_);
    return returnBlocks_.size();
}

int64_t FFmpegMuxer::newestSequenceNumber() const
{
    orv::MutexLock lock(outMutex_);
    return newestSequenceNumber_;
}

void FFmpegMuxer::finilizeFile()
{
    if (finalized_.exchange(true)) return;
    std::vector<WaitingRead> waiting;
    {
        orv::MutexLock lock(outMutex_);
        waiting = std::exchange(returnBlocks_, {});
    }
    for (auto& read : waiting) read.completion(QByteArray(), 0, 0, 0, 0);
    // FFmpeg's state is the input queue's: free it there, after the work in progress.
    std::weak_ptr<FFmpegMuxer> weak = weak_from_this();
    inRunner_->post([weak] {
        if (auto self = weak.lock()) {
            self->d_->pendingVideoFrames.clear();
            self->d_->pendingAudioFrames.clear();
            self->d_->release();
        }
    });
}

std::vector<uint8_t> FFmpegMuxer::parameterSetsOf(const uint8_t* annexB, size_t size)
{
    // NAL units start after 00 00 01 (a leading zero byte of a four-byte code belongs to the
    // previous unit's end and is cut off below).
    std::vector<std::pair<size_t, size_t>> units;  // payload start, end
    for (size_t i = 0; i + 3 <= size; ++i) {
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
            if (!units.empty()) units.back().second = i;
            units.emplace_back(i + 3, size);
            i += 2;
        }
    }
    static const uint8_t kStartCode[] = {0, 0, 0, 1};
    std::vector<uint8_t> sets;
    for (auto [start, end] : units) {
        while (end > start && annexB[end - 1] == 0) --end;
        if (end <= start) continue;
        const int type = annexB[start] & 0x1F;
        if (type != 7 && type != 8) continue;  // SPS, PPS
        sets.insert(sets.end(), std::begin(kStartCode), std::end(kStartCode));
        sets.insert(sets.end(), annexB + start, annexB + end);
    }
    return sets;
}
