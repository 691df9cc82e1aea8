#include "capture/VAAPICompressionSession.h"

#include <QDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "ORNXCommon/ORNXLog.h"
#include "capture/MediaHelpers.h"
#include "platform/Check.h"
#include "platform/Guarded.h"
#include "platform/SerialQueue.h"

namespace {
constexpr const char* kEncoderName = "h264_vaapi";
// Surfaces in the upload pool: the frames in flight plus the encoder's references.
constexpr int kSurfacePoolSize = 16;
// One frame in flight inside the hardware: the lowest latency the encoder offers.
constexpr const char* kAsyncDepth = "1";
// Key-frame interval when none is configured: two seconds at 30 frames per second.
constexpr int kDefaultKeyFrameInterval = 60;
constexpr int kNalTypeMask = 0x1F;
constexpr int kNalSPS = 7;
constexpr int kNalPPS = 8;
constexpr int kNalAccessUnitDelimiter = 9;
// Completing a session waits this long at most: flushing takes a few frame times.
constexpr std::chrono::seconds kCompleteFramesTimeout{2};

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Calls `unit` for each NAL unit of an Annex B byte stream (start codes removed).
template <class F>
void forEachNalUnit(const uint8_t* data, size_t size, F unit)
{
    auto findStart = [&](size_t from) -> size_t {
        for (size_t i = from; i + 3 <= size; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
        }
        return size;
    };
    size_t start = findStart(0);
    while (start < size) {
        const size_t payload = start + 3;
        size_t next = findStart(payload);
        size_t end = next;
        while (end > payload && data[end - 1] == 0)  // trailing zeros belong to a four-byte start code
            --end;
        if (end > payload) unit(data + payload, end - payload);
        start = next;
    }
}
}  // namespace

struct VAAPICompressionSession::Impl {
    CompressionSessionConfig config;
    OutputCallback output;
    const AVCodec* codec = nullptr;
    AVBufferRef* device = nullptr;
    AVBufferRef* frames = nullptr;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* letterbox = nullptr;
    std::shared_ptr<PixelBuffer> letterboxFrame;

    std::atomic<int> pending{0};
    std::atomic<bool> invalidated{false};

    // The session's queue (set once it exists: create() opens the first codec before).
    const orv::SerialQueue* queue = nullptr;

    // Session queue only:
    struct InFlight {
        int64_t index;
        int64_t ptsNs;
        CompressionFrameProperties properties;
    };
    std::deque<InFlight> inFlight;
    int64_t nextIndex = 0;
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    bool reopen = false;

    // The rates come from the encoding caller's thread.
    struct Rates {
        int64_t averageBitRate = 0;
        int64_t maxBitRate = 0;
        bool changed = false;
    };
    orv::Guarded<Rates> rates;

    ~Impl()
    {
        closeCodec();
        sws_freeContext(letterbox);
        av_buffer_unref(&frames);
        av_buffer_unref(&device);
        av_packet_free(&packet);
    }

    bool openDevice(const QString& node)
    {
        if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, node.toUtf8().constData(), nullptr, 0) <
            0)
            return false;
        frames = av_hwframe_ctx_alloc(device);
        if (!frames) return false;
        auto* f = reinterpret_cast<AVHWFramesContext*>(frames->data);
        f->format = AV_PIX_FMT_VAAPI;
        f->sw_format = AV_PIX_FMT_NV12;
        f->width = int(config.width);
        f->height = int(config.height);
        f->initial_pool_size = kSurfacePoolSize;
        return av_hwframe_ctx_init(frames) >= 0;
    }

    int openCodec()
    {
        context = avcodec_alloc_context3(codec);
        if (!context) return AVERROR(ENOMEM);
        const int fps = int(std::max<uint32_t>(config.expectedFrameRate, 1));
        context->width = int(config.width);
        context->height = int(config.height);
        context->time_base = AVRational{1, fps};  // frames are numbered; times travel beside them
        context->framerate = AVRational{fps, 1};
        context->pix_fmt = AV_PIX_FMT_VAAPI;
        context->hw_frames_ctx = av_buffer_ref(frames);
        context->profile = FF_PROFILE_H264_HIGH;
        context->max_b_frames = 0;  // no reordering
        context->gop_size =
            config.maxKeyFrameInterval ? int(config.maxKeyFrameInterval) : kDefaultKeyFrameInterval;
        // Full-range BT.709, as the NV12 frames are.
        context->color_range = AVCOL_RANGE_JPEG;
        context->colorspace = AVCOL_SPC_BT709;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
        const Rates r = rates.with([](Rates& r) {
            const Rates now = r;
            r.changed = false;
            return now;
        });
        context->bit_rate = r.averageBitRate;
        context->rc_max_rate = r.maxBitRate;
        context->rc_buffer_size = int(std::min<int64_t>(r.maxBitRate, INT32_MAX));
        av_opt_set(context->priv_data, "async_depth", kAsyncDepth, 0);
        const int status = avcodec_open2(context, codec, nullptr);
        if (status < 0) avcodec_free_context(&context);
        return status;
    }

    void closeCodec() { avcodec_free_context(&context); }

    void deliverError(int status, const InFlight& frame)
    {
        CompressedSample sample;
        sample.status = status;
        sample.properties = frame.properties;
        sample.ptsNs = frame.ptsNs;
        output(sample);
    }

    // Hands on every packet the encoder has ready; with `flush`, everything it holds.
    void drain(bool flush)
    {
        ORNX_DCHECK_ON(*queue);
        if (!context) return;
        if (flush) avcodec_send_frame(context, nullptr);
        while (true) {
            const int status = avcodec_receive_packet(context, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) break;
            if (status < 0) {
                ORNXLogClass("VAAPICompressionSession",
                             QStringLiteral("ERROR: H264 VA-API encoder failed: %1").arg(avError(status)));
                break;
            }
            deliverPacket();
            av_packet_unref(packet);
            if (!context) return;  // the output callback completed the session meanwhile
        }
        if (flush) {
            closeCodec();
            reopen = true;  // a flushed encoder takes no more frames
            for (const auto& frame : inFlight) deliverError(AVERROR_EOF, frame);
            inFlight.clear();
        }
    }

    void deliverPacket()
    {
        while (!inFlight.empty() && inFlight.front().index < packet->pts)
            inFlight.pop_front();  // frames the encoder skipped
        if (inFlight.empty()) return;
        const InFlight frame = inFlight.front();
        inFlight.pop_front();
        CompressedSample sample;
        sample.properties = frame.properties;
        sample.ptsNs = frame.ptsNs;
        sample.dependsOnOthers = !(packet->flags & AV_PKT_FLAG_KEY);
        forEachNalUnit(packet->data, size_t(packet->size), [&](const uint8_t* nal, size_t length) {
            const int type = nal[0] & kNalTypeMask;
            if (type == kNalSPS) {
                sps.assign(nal, nal + length);
            } else if (type == kNalPPS) {
                pps.assign(nal, nal + length);
            } else if (type != kNalAccessUnitDelimiter) {
                for (int shift = 24; shift >= 0; shift -= 8) sample.data.push_back(uint8_t(length >> shift));
                sample.data.insert(sample.data.end(), nal, nal + length);
            }
        });
        sample.sps = sps;
        sample.pps = pps;
        if (!invalidated.load()) output(sample);
    }

    // Fits a frame of another size into the session's size, centred with black bars.
    const PixelBuffer* letterboxed(const PixelBuffer& frame)
    {
        if (!letterboxFrame)
            letterboxFrame =
                PixelBuffer::create(PixelBuffer::Format::NV12, int(config.width), int(config.height));
        if (!letterboxFrame) return nullptr;
        const MediaRect fit =
            aspectFitRect(MediaRect{0, 0, double(frame.width()), double(frame.height())},
                          MediaRect{0, 0, double(config.width), double(config.height)}, true);
        // Even positions and sizes keep the chroma samples aligned.
        const int x = int(fit.x) & ~1, y = int(fit.y) & ~1;
        const int w = std::max(int(fit.width) & ~1, 2), h = std::max(int(fit.height) & ~1, 2);
        letterbox = sws_getCachedContext(letterbox, frame.width(), frame.height(), AV_PIX_FMT_NV12, w, h,
                                         AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!letterbox) return nullptr;
        PixelBuffer& out = *letterboxFrame;
        std::memset(out.planeData(0), 0, out.planeSize(0));
        std::memset(out.planeData(1), 128, out.planeSize(1));
        const uint8_t* src[4] = {frame.planeData(0), frame.planeData(1), nullptr, nullptr};
        const int srcStride[4] = {frame.bytesPerRow(0), frame.bytesPerRow(1), 0, 0};
        uint8_t* dst[4] = {out.planeData(0) + size_t(y) * out.bytesPerRow(0) + x,
                           out.planeData(1) + size_t(y / 2) * out.bytesPerRow(1) + x, nullptr, nullptr};
        const int dstStride[4] = {out.bytesPerRow(0), out.bytesPerRow(1), 0, 0};
        sws_scale(letterbox, src, srcStride, 0, frame.height(), dst, dstStride);
        return &out;
    }

    void encode(const std::shared_ptr<const PixelBuffer>& frame, int64_t ptsNs, bool forceKeyFrame,
                const CompressionFrameProperties& properties)
    {
        ORNX_DCHECK_ON(*queue);
        const InFlight entry{nextIndex++, ptsNs, properties};
        if (context && rates.get(&Rates::changed))
            drain(true);  // the new rates take effect in a fresh encoder
        if (invalidated.load()) return;
        if (!context) {
            const int status = openCodec();
            if (status < 0) {
                deliverError(status, entry);
                return;
            }
            forceKeyFrame = forceKeyFrame || reopen;
            reopen = false;
        }
        const PixelBuffer* source = frame.get();
        if (uint32_t(frame->width()) != config.width || uint32_t(frame->height()) != config.height)
            source = letterboxed(*frame);
        AVFrame* upload = av_frame_alloc();
        AVFrame* surface = av_frame_alloc();
        int status = upload && surface && source ? 0 : AVERROR(ENOMEM);
        if (status == 0) {
            upload->format = AV_PIX_FMT_NV12;
            upload->width = source->width();
            upload->height = source->height();
            for (int plane = 0; plane < 2; ++plane) {
                upload->data[plane] = const_cast<uint8_t*>(source->planeData(plane));
                upload->linesize[plane] = source->bytesPerRow(plane);
            }
            status = av_hwframe_get_buffer(frames, surface, 0);
        }
        if (status == 0) status = av_hwframe_transfer_data(surface, upload, 0);
        if (status == 0) {
            surface->pts = entry.index;
            surface->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            inFlight.push_back(entry);
            status = avcodec_send_frame(context, surface);
            if (status < 0) inFlight.pop_back();
        }
        av_frame_free(&upload);
        av_frame_free(&surface);
        if (status < 0) {
            deliverError(status, entry);
            return;
        }
        drain(false);
    }
};

QStringList VAAPICompressionSession::renderNodes()
{
    QDir dri(QStringLiteral("/dev/dri"));
    QStringList nodes;
    for (const QString& name : dri.entryList({QStringLiteral("renderD*")}, QDir::System, QDir::Name))
        nodes << dri.filePath(name);
    return nodes;
}

QStringList VAAPICompressionSession::supportedEncoders()
{
    QStringList names;
    void* iterator = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&iterator)) {
        if (av_codec_is_encoder(codec) && codec->id == AV_CODEC_ID_H264 &&
            (codec->capabilities & AV_CODEC_CAP_HARDWARE))
            names << QString::fromUtf8(codec->name);
    }
    return names;
}

std::unique_ptr<CompressionSession> VAAPICompressionSession::create(const CompressionSessionConfig& config,
                                                                    OutputCallback output)
{
    const QStringList nodes = renderNodes();
    if (nodes.isEmpty()) return nullptr;  // no GPU: the software encoder takes over
    auto impl = std::make_shared<Impl>();
    impl->config = config;
    impl->output = std::move(output);
    impl->codec = avcodec_find_encoder_by_name(kEncoderName);
    impl->packet = av_packet_alloc();
    if (!impl->codec || !impl->packet) {
        ORNXLogClass(
            "VAAPICompressionSession",
            QStringLiteral("WARNING: FFmpeg has no %1 encoder").arg(QString::fromLatin1(kEncoderName)));
        return nullptr;
    }
    bool opened = false;
    for (const QString& node : nodes) {
        if (impl->openDevice(node) && impl->openCodec() >= 0) {
            opened = true;
            break;
        }
        impl->closeCodec();
        av_buffer_unref(&impl->frames);
        av_buffer_unref(&impl->device);
    }
    if (!opened) {
        ORNXLogClass("VAAPICompressionSession",
                     QStringLiteral("WARNING: no render node of %1 encodes H.264 at %2 x %3")
                         .arg(nodes.join(QStringLiteral(", ")))
                         .arg(config.width)
                         .arg(config.height));
        return nullptr;
    }
    return std::unique_ptr<CompressionSession>(new VAAPICompressionSession(std::move(impl)));
}

VAAPICompressionSession::VAAPICompressionSession(std::shared_ptr<Impl> impl)
    : d(std::move(impl)), queue_(std::make_unique<orv::SerialQueue>(QStringLiteral("OrvantideVAAPIEncoderQueue")))
{
    d->queue = queue_.get();  // before any task: the tasks read it
}

VAAPICompressionSession::~VAAPICompressionSession()
{
    invalidate();
    // The queue finishes the work in progress; the codec goes with the last task holding it.
}

int VAAPICompressionSession::encodeFrame(const std::shared_ptr<const PixelBuffer>& frame, int64_t ptsNs,
                                         bool forceKeyFrame, const CompressionFrameProperties& properties,
                                         bool* dropped)
{
    if (dropped) *dropped = false;
    if (d->invalidated.load()) return AVERROR(EINVAL);
    if (!frame || frame->format() != PixelBuffer::Format::NV12) return AVERROR(EINVAL);
    d->pending.fetch_add(1);
    queue_->async([impl = d, frame, ptsNs, forceKeyFrame, properties]() {
        if (!impl->invalidated.load()) impl->encode(frame, ptsNs, forceKeyFrame, properties);
        impl->pending.fetch_sub(1);
    });
    return 0;
}

int VAAPICompressionSession::pendingFrameCount() const
{
    return d->pending.load();
}

std::optional<bool> VAAPICompressionSession::usingHardwareAcceleratedEncoder() const
{
    return true;  // VA-API encodes on the GPU only
}

void VAAPICompressionSession::setDataRate(int64_t averageBitRate, int64_t limitBytes, double limitSeconds)
{
    const int64_t maxBitRate =
        limitSeconds > 0 ? int64_t(double(limitBytes) * 8 / limitSeconds) : averageBitRate;
    d->rates.set(
        Impl::Rates{averageBitRate, maxBitRate, true});  // applied between two frames by a fresh encoder
}

void VAAPICompressionSession::completeFrames()
{
    auto complete = [impl = d]() {
        if (!impl->invalidated.load()) impl->drain(true);
    };
    if (queue_->isCurrent()) {
        complete();
        return;
    }
    // The wait is bounded: a hung GPU must not hold the caller (the frame processor's queue
    // or the main thread) for ever. Work that finishes later delivers nothing once invalidated.
    struct Done {
        orv::Mutex mutex;
        std::condition_variable condition;
        bool done ORNX_GUARDED_BY(mutex) = false;
    };
    auto done = std::make_shared<Done>();
    queue_->async([complete, done]() {
        complete();
        orv::MutexLock lock(done->mutex);
        done->done = true;
        done->condition.notify_all();
    });
    const auto deadline = std::chrono::steady_clock::now() + kCompleteFramesTimeout;
    orv::MutexLock lock(done->mutex);
    bool timedOut = false;
    while (!done->done && !timedOut)
        timedOut = done->condition.wait_until(lock.native(), deadline) == std::cv_status::timeout;
    if (!done->done)
        ORNXLogClass("VAAPICompressionSession",
                     QStringLiteral("WARNING: the H264 VA-API encoder did not complete its frames in time"));
}

void VAAPICompressionSession::invalidate()
{
    d->invalidated.store(true);
}
