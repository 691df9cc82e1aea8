#include "capture/PipeWireScreenGrabber.h"

#include <linux/dma-buf.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "ORNXCommon/ORNXLog.h"

namespace {

// Pictures handed out at once: the display stream scales one while the next arrives; a
// third lets the stream keep one a little longer without the cast waiting for it.
constexpr size_t kPicturePoolSize = 3;
// Cursor bitmaps the compositor may send with a picture, up to this size. The usual sizes
// are 24 to 64 pixels, but compositors reserve room for large ones (GNOME asks for exactly
// 384 x 384), and the metadata is only negotiated when our range includes theirs.
constexpr int kMaxCursorSize = 1024;
// A cast's first picture follows the start of its stream within milliseconds. One that has not
// come after this long was lost on its way (a compositor that sends its first picture the
// moment its stream starts can wake our node before PipeWire has added it to its loop, which
// discards the wake-up) and, on a screen that does not change, no other follows: the stream is
// paused and started again, which makes the compositor send its picture again.
constexpr auto kFirstPictureRestartAfter = std::chrono::seconds(1);

// DRM format modifiers (drm_fourcc.h): the linear layout, and the driver's implicit one
// (which a GPU may tile as it likes).
constexpr uint64_t kDrmFormatModLinear = 0;
constexpr uint64_t kDrmFormatModInvalid = 0x00ffffffffffffffULL;

size_t cursorMetaSize(int side)
{
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + size_t(side) * side * 4;
}

// Where each colour lies in a 4-byte pixel of the negotiated format.
struct ChannelOrder {
    int r, g, b;
};

std::optional<ChannelOrder> channelOrder(uint32_t format)
{
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            return ChannelOrder{2, 1, 0};
        case SPA_VIDEO_FORMAT_RGBx:
        case SPA_VIDEO_FORMAT_RGBA:
            return ChannelOrder{0, 1, 2};
        case SPA_VIDEO_FORMAT_xRGB:
        case SPA_VIDEO_FORMAT_ARGB:
            return ChannelOrder{1, 2, 3};
        case SPA_VIDEO_FORMAT_xBGR:
        case SPA_VIDEO_FORMAT_ABGR:
            return ChannelOrder{3, 2, 1};
        default:
            return std::nullopt;
    }
}

// A DMA-BUF buffer mapped for reading, for as long as the stream holds the buffer.
struct DmaBufMapping {
    void* base = MAP_FAILED;
    size_t length = 0;
    const uint8_t* pixels = nullptr;  // at the buffer's map offset
    int fd = -1;

    DmaBufMapping() = default;
    DmaBufMapping(const DmaBufMapping&) = delete;
    DmaBufMapping& operator=(const DmaBufMapping&) = delete;
    ~DmaBufMapping()
    {
        if (base != MAP_FAILED) munmap(base, length);
    }
};

// Brackets CPU reads of a DMA-BUF, so that they see what the GPU wrote. A descriptor that
// is no real DMA-BUF (a memfd passed on as one) refuses it and needs none.
void syncDmaBuf(int fd, uint64_t flags)
{
    dma_buf_sync sync{flags | DMA_BUF_SYNC_READ};
    while (ioctl(fd, DMA_BUF_IOCTL_SYNC, &sync) < 0 && (errno == EINTR || errno == EAGAIN)) {
    }
}

}  // namespace

struct PipeWireScreenGrabber::Impl {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    pw_registry* registry = nullptr;
    uint32_t nodeId = 0;
    spa_hook registryListener{};
    spa_hook coreListener{};
    spa_hook streamListener{};
    EndHandler onEnd;
    std::atomic<bool> closing{false};
    std::atomic<bool> ended{false};
    bool wasConnected = false;  // PipeWire thread
    bool restarting = false;    // PipeWire thread (or with the thread loop locked)

    // The agreed format and whether a picture came, set on the PipeWire thread, read anywhere.
    std::mutex formatMutex;
    std::condition_variable formatChanged;
    bool hasFormat = false;
    bool hasPicture = false;
    // When the stream last began streaming; none while it does not stream.
    std::optional<std::chrono::steady_clock::time_point> streamingSince;
    uint32_t format = 0;
    int width = 0;
    int height = 0;
    std::optional<uint64_t> modifier;   // of the agreed format, when it names one
    std::optional<QString> unreadable;  // why the buffers that came cannot be read

    // PipeWire thread: the picture pool and the pointer.
    std::vector<std::shared_ptr<PixelBuffer>> pool;
    std::vector<uint8_t> cursorPixels;  // BGRA
    int cursorWidth = 0;
    int cursorHeight = 0;
    int cursorX = 0;
    int cursorY = 0;
    bool cursorVisible = false;
    bool cursorChanged = false;
    // The pixels the pointer covers in the newest picture, to move it without a new picture.
    std::vector<uint8_t> under;
    int underX = 0, underY = 0, underW = 0, underH = 0;
    int cropLeft = 0, cropTop = 0;

    // PipeWire thread: the mapped DMA-BUF buffers (a stream that goes away without removing
    // its buffers leaves them to the end of this object).
    std::vector<std::unique_ptr<DmaBufMapping>> mappings;

    std::mutex latestMutex;
    std::shared_ptr<PixelBuffer> latest;
    std::atomic<uint64_t> frames{0};

    void end(const QString& reason, bool unreadable = false)
    {
        {
            std::lock_guard lock(formatMutex);
            if (ended.exchange(true)) return;
        }
        formatChanged.notify_all();
        if (closing.load()) return;
        ORNXLogClass("PipeWireScreenGrabber",
                     QStringLiteral("WARNING: the screen cast ended: %1").arg(reason));
        if (onEnd) onEnd(reason, unreadable);
    }

    static void onCoreError(void* data, uint32_t id, int seq, int res, const char* message)
    {
        auto* self = static_cast<Impl*>(data);
        if (id == PW_ID_CORE) self->end(QStringLiteral("PipeWire: %1").arg(QString::fromUtf8(message)));
    }

    // The compositor ends a cast by removing its node; a stream linked to it only pauses and
    // waits for another, so the node's removal is watched.
    static void onGlobalRemove(void* data, uint32_t id)
    {
        auto* self = static_cast<Impl*>(data);
        if (id == self->nodeId) self->end(QStringLiteral("the compositor removed the cast's node"));
    }

    static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error)
    {
        auto* self = static_cast<Impl*>(data);
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) self->wasConnected = true;
        {
            std::lock_guard lock(self->formatMutex);
            if (state != PW_STREAM_STATE_STREAMING)
                self->streamingSince.reset();
            else if (!self->streamingSince)
                self->streamingSince = std::chrono::steady_clock::now();
        }
        self->formatChanged.notify_all();  // the wait for the first picture counts from here
        if (state == PW_STREAM_STATE_PAUSED && self->restarting) {
            self->restarting = false;
            pw_stream_set_active(self->stream, true);
        }
        if (state == PW_STREAM_STATE_ERROR)
            self->end(QStringLiteral("stream error: %1").arg(QString::fromUtf8(error ? error : "")));
        else if (state == PW_STREAM_STATE_UNCONNECTED && self->wasConnected)
            self->end(QStringLiteral("the stream was disconnected"));
    }

    static void onParamChanged(void* data, uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<Impl*>(data);
        if (id != SPA_PARAM_Format || !param) return;
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0 || !channelOrder(info.format)) {
            self->end(QStringLiteral("the cast offers no picture format we read"));
            return;
        }
        {
            std::lock_guard lock(self->formatMutex);
            self->format = info.format;
            self->width = int(info.size.width);
            self->height = int(info.size.height);
            self->modifier = (info.flags & SPA_VIDEO_FLAG_MODIFIER) ? std::optional<uint64_t>(info.modifier)
                                                                    : std::nullopt;
            self->hasFormat = true;
        }
        self->formatChanged.notify_all();

        // Buffers in memory we can map: pointers, memfds, or DMA-BUF (a GPU's memory, which
        // add_buffer checks for a layout we can read). Asking for shared memory alone would
        // leave a cast that offers only DMA-BUF without buffers, and silent.
        uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_pod* params[4];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) |
                                     (1 << SPA_DATA_DmaBuf))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(int(cursorMetaSize(64)), int(cursorMetaSize(1)),
                                     int(cursorMetaSize(kMaxCursorSize)))));
        pw_stream_update_params(self->stream, params, 4);
    }

    // DMA-BUF buffers: mapped when their layout is linear. Any other layout, or one that cannot
    // be mapped, ends the stream: no picture of it could be read.
    static void onAddBuffer(void* data, pw_buffer* buffer)
    {
        auto* self = static_cast<Impl*>(data);
        spa_buffer* b = buffer->buffer;
        buffer->user_data = nullptr;  // the stream reuses its buffer records
        if (b->n_datas == 0 || b->datas[0].type != SPA_DATA_DmaBuf) return;
        const spa_data& d = b->datas[0];
        std::optional<uint64_t> layout;
        {
            std::lock_guard lock(self->formatMutex);
            layout = self->modifier;
        }
        if (layout && *layout != kDrmFormatModLinear) {
            self->endUnreadable(
                QStringLiteral("DMA-BUF buffers in the layout of the graphics %1 (DRM format modifier 0x%2)")
                    .arg(*layout == kDrmFormatModInvalid ? QStringLiteral("driver") : QStringLiteral("card"))
                    .arg(*layout, 0, 16));
            return;
        }
        auto mapping = std::make_unique<DmaBufMapping>();
        mapping->fd = int(d.fd);
        if (d.data) {
            mapping->pixels = static_cast<const uint8_t*>(d.data);  // PipeWire mapped it
        } else {
            mapping->length = size_t(d.mapoffset) + d.maxsize;
            mapping->base = mmap(nullptr, mapping->length, PROT_READ, MAP_SHARED, mapping->fd, 0);
            if (mapping->base == MAP_FAILED) {
                self->endUnreadable(QStringLiteral("DMA-BUF buffers that cannot be mapped (%1)")
                                        .arg(QString::fromLocal8Bit(strerror(errno))));
                return;
            }
            mapping->pixels = static_cast<const uint8_t*>(mapping->base) + d.mapoffset;
        }
        buffer->user_data = mapping.get();
        self->mappings.push_back(std::move(mapping));
    }

    void endUnreadable(const QString& what)
    {
        {
            std::lock_guard lock(formatMutex);
            unreadable = what;
        }
        end(QStringLiteral("the cast offers %1, which cannot be read here").arg(what), true);
    }

    static void onRemoveBuffer(void* data, pw_buffer* buffer)
    {
        auto* self = static_cast<Impl*>(data);
        const auto* mapping = static_cast<DmaBufMapping*>(buffer->user_data);
        buffer->user_data = nullptr;
        if (!mapping) return;
        std::erase_if(self->mappings, [&](const auto& m) { return m.get() == mapping; });
    }

    static void onProcess(void* data) { static_cast<Impl*>(data)->process(); }

    void process()
    {
        // Only the newest picture matters: older ones go back at once.
        pw_buffer* newest = nullptr;
        while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
            if (newest) pw_stream_queue_buffer(stream, newest);
            newest = next;
        }
        if (!newest) return;
        spa_buffer* buffer = newest->buffer;
        readCursor(buffer);
        const auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        const bool corrupted = header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
        const auto* dmabuf = static_cast<const DmaBufMapping*>(newest->user_data);
        const uint8_t* pixels = nullptr;
        if (buffer->n_datas > 0)
            pixels = buffer->datas[0].type == SPA_DATA_DmaBuf
                         ? (dmabuf ? dmabuf->pixels : nullptr)
                         : static_cast<const uint8_t*>(buffer->datas[0].data);
        if (!corrupted && pixels && buffer->datas[0].chunk && buffer->datas[0].chunk->size > 0) {
            if (dmabuf) syncDmaBuf(dmabuf->fd, DMA_BUF_SYNC_START);
            copyPicture(buffer, pixels);
            if (dmabuf) syncDmaBuf(dmabuf->fd, DMA_BUF_SYNC_END);
        } else if (cursorChanged) {
            movePointer();  // a buffer of a pointer move alone
        }
        pw_stream_queue_buffer(stream, newest);
    }

    void readCursor(spa_buffer* buffer)
    {
        const auto* cursor = static_cast<spa_meta_cursor*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        cursorChanged = false;
        if (!cursor) return;
        const bool visible = spa_meta_cursor_is_valid(cursor);
        cursorChanged = visible != cursorVisible;
        cursorVisible = visible;
        if (!cursorVisible) return;
        const int x = cursor->position.x - cursor->hotspot.x, y = cursor->position.y - cursor->hotspot.y;
        cursorChanged = cursorChanged || x != cursorX || y != cursorY;
        cursorX = x;
        cursorY = y;
        if (cursor->bitmap_offset < sizeof(spa_meta_cursor)) return;  // the bitmap is unchanged
        cursorChanged = true;
        const auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, const spa_meta_bitmap);
        const auto order = channelOrder(bitmap->format);
        const int w = int(bitmap->size.width), h = int(bitmap->size.height);
        if (bitmap->offset < sizeof(spa_meta_bitmap) || !order || w <= 0 || h <= 0 || w > kMaxCursorSize ||
            h > kMaxCursorSize || bitmap->stride < w * 4) {
            cursorPixels.clear();
            return;
        }
        const auto* src = SPA_PTROFF(bitmap, bitmap->offset, const uint8_t);
        cursorWidth = w;
        cursorHeight = h;
        cursorPixels.resize(size_t(w) * h * 4);
        const bool hasAlpha =
            bitmap->format == SPA_VIDEO_FORMAT_BGRA || bitmap->format == SPA_VIDEO_FORMAT_RGBA ||
            bitmap->format == SPA_VIDEO_FORMAT_ARGB || bitmap->format == SPA_VIDEO_FORMAT_ABGR;
        const int alphaAt =
            (bitmap->format == SPA_VIDEO_FORMAT_ARGB || bitmap->format == SPA_VIDEO_FORMAT_ABGR) ? 0 : 3;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = src + size_t(y) * bitmap->stride + size_t(x) * 4;
                uint8_t* q = cursorPixels.data() + (size_t(y) * w + x) * 4;
                q[0] = p[order->b];
                q[1] = p[order->g];
                q[2] = p[order->r];
                q[3] = hasAlpha ? p[alphaAt] : 255;
            }
    }

    std::shared_ptr<PixelBuffer> nextPicture(int w, int h)
    {
        for (auto& picture : pool)
            if (picture.use_count() == 1 && picture->width() == w && picture->height() == h) return picture;
        auto picture = PixelBuffer::create(PixelBuffer::Format::BGRA, w, h);
        if (!picture) return nullptr;
        if (pool.size() >= kPicturePoolSize) {
            // Replace one nobody holds (a picture of an older size); else go without the pool.
            for (auto& old : pool)
                if (old.use_count() == 1) {
                    old = picture;
                    return picture;
                }
            return picture;
        }
        pool.push_back(picture);
        return picture;
    }

    // `pixels`: the buffer's first plane, mapped.
    void copyPicture(spa_buffer* buffer, const uint8_t* pixels)
    {
        uint32_t fmt;
        int w, h;
        {
            std::lock_guard lock(formatMutex);
            fmt = format;
            w = width;
            h = height;
        }
        const auto order = channelOrder(fmt);
        if (!order || w <= 0 || h <= 0) return;
        const spa_data& data = buffer->datas[0];
        const int stride = data.chunk->stride > 0 ? data.chunk->stride : w * 4;
        int left = 0, top = 0;
        if (const auto* crop = static_cast<spa_meta_region*>(
                spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            crop && spa_meta_region_is_valid(crop)) {
            left = std::clamp(crop->region.position.x, 0, w - 1);
            top = std::clamp(crop->region.position.y, 0, h - 1);
            w = std::min(int(crop->region.size.width), w - left);
            h = std::min(int(crop->region.size.height), h - top);
        }
        const size_t offset = data.chunk->offset % std::max<uint32_t>(data.maxsize, 1);
        if (size_t(stride) * (top + h - 1) + size_t(left + w) * 4 > size_t(data.maxsize) - offset) return;
        const uint8_t* src = pixels + offset + size_t(top) * stride + size_t(left) * 4;
        auto picture = nextPicture(w, h);
        if (!picture) return;
        uint8_t* dst = picture->planeData(0);
        const int dstStride = picture->bytesPerRow(0);
        if (order->b == 0 && order->g == 1 && order->r == 2) {
            for (int y = 0; y < h; ++y)
                std::memcpy(dst + size_t(y) * dstStride, src + size_t(y) * stride, size_t(w) * 4);
        } else {
            for (int y = 0; y < h; ++y) {
                const uint8_t* p = src + size_t(y) * stride;
                uint8_t* q = dst + size_t(y) * dstStride;
                for (int x = 0; x < w; ++x, p += 4, q += 4) {
                    q[0] = p[order->b];
                    q[1] = p[order->g];
                    q[2] = p[order->r];
                    q[3] = 255;
                }
            }
        }
        cropLeft = left;
        cropTop = top;
        underW = underH = 0;
        if (cursorVisible) drawCursor(*picture);
        publish(picture);
    }

    // The newest picture again with the pointer where it is now.
    void movePointer()
    {
        std::shared_ptr<PixelBuffer> last;
        {
            std::lock_guard lock(latestMutex);
            last = latest;
        }
        if (!last) return;
        auto picture = nextPicture(last->width(), last->height());
        if (!picture || picture == last) return;
        for (int y = 0; y < last->height(); ++y)
            std::memcpy(picture->planeData(0) + size_t(y) * picture->bytesPerRow(0),
                        last->planeData(0) + size_t(y) * last->bytesPerRow(0), size_t(last->width()) * 4);
        for (int y = 0; y < underH; ++y)  // the pointer's old place, as the picture had it
            std::memcpy(
                picture->planeData(0) + size_t(underY + y) * picture->bytesPerRow(0) + size_t(underX) * 4,
                under.data() + size_t(y) * underW * 4, size_t(underW) * 4);
        underW = underH = 0;
        if (cursorVisible) drawCursor(*picture);
        publish(picture);
    }

    void drawCursor(PixelBuffer& picture)
    {
        if (cursorPixels.empty()) return;
        const int x0 = cursorX - cropLeft, y0 = cursorY - cropTop;
        uint8_t* pixels = picture.planeData(0);
        underX = std::clamp(x0, 0, picture.width());
        underY = std::clamp(y0, 0, picture.height());
        underW = std::clamp(x0 + cursorWidth, 0, picture.width()) - underX;
        underH = std::clamp(y0 + cursorHeight, 0, picture.height()) - underY;
        under.resize(size_t(underW) * underH * 4);
        for (int y = 0; y < underH; ++y)
            std::memcpy(under.data() + size_t(y) * underW * 4,
                        pixels + size_t(underY + y) * picture.bytesPerRow(0) + size_t(underX) * 4,
                        size_t(underW) * 4);
        for (int cy = std::max(0, -y0); cy < cursorHeight && y0 + cy < picture.height(); ++cy)
            for (int cx = std::max(0, -x0); cx < cursorWidth && x0 + cx < picture.width(); ++cx) {
                const uint8_t* c = cursorPixels.data() + (size_t(cy) * cursorWidth + cx) * 4;
                const unsigned alpha = c[3];
                if (alpha == 0) continue;
                uint8_t* px = pixels + size_t(y0 + cy) * picture.bytesPerRow(0) + size_t(x0 + cx) * 4;
                for (int i = 0; i < 3; ++i)
                    px[i] = uint8_t((c[i] * alpha + px[i] * (255 - alpha) + 127) / 255);
            }
    }

    void publish(const std::shared_ptr<PixelBuffer>& picture)
    {
        {
            std::lock_guard lock(latestMutex);
            latest = picture;
        }
        if (frames.fetch_add(1) == 0) {
            {
                std::lock_guard lock(formatMutex);
                hasPicture = true;
            }
            formatChanged.notify_all();
        }
    }
};

namespace {

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = &PipeWireScreenGrabber::Impl::onCoreError;
    return events;
}();

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global_remove = &PipeWireScreenGrabber::Impl::onGlobalRemove;
    return events;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = &PipeWireScreenGrabber::Impl::onStateChanged;
    events.param_changed = &PipeWireScreenGrabber::Impl::onParamChanged;
    events.add_buffer = &PipeWireScreenGrabber::Impl::onAddBuffer;
    events.remove_buffer = &PipeWireScreenGrabber::Impl::onRemoveBuffer;
    events.process = &PipeWireScreenGrabber::Impl::onProcess;
    return events;
}();

}  // namespace

PipeWireScreenGrabber::PipeWireScreenGrabber(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

std::unique_ptr<PipeWireScreenGrabber> PipeWireScreenGrabber::create(int pipewireFd, uint32_t nodeId,
                                                                     EndHandler onEnd)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    auto impl = std::make_unique<Impl>();
    impl->onEnd = std::move(onEnd);
    auto fail = [&](const char* what) {
        ORNXLogClass("PipeWireScreenGrabber",
                     QStringLiteral("WARNING: cannot receive the screen cast: %1").arg(QLatin1String(what)));
        return nullptr;
    };
    impl->loop = pw_thread_loop_new("OrvantidePipeWireCapture", nullptr);
    if (!impl->loop) {
        if (pipewireFd >= 0) ::close(pipewireFd);
        return fail("no thread loop");
    }
    impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
    if (!impl->context || pw_thread_loop_start(impl->loop) < 0) {
        if (pipewireFd >= 0) ::close(pipewireFd);
        std::unique_ptr<PipeWireScreenGrabber> unused(new PipeWireScreenGrabber(std::move(impl)));
        return fail("no context");
    }
    std::unique_ptr<PipeWireScreenGrabber> grabber(new PipeWireScreenGrabber(std::move(impl)));
    Impl* d = grabber->d.get();
    pw_thread_loop_lock(d->loop);
    d->core = pw_context_connect_fd(d->context, pipewireFd, nullptr, 0);  // takes the fd, also on failure
    bool ok = d->core != nullptr;
    if (ok) {
        pw_core_add_listener(d->core, &d->coreListener, &kCoreEvents, d);
        d->nodeId = nodeId;
        d->registry = pw_core_get_registry(d->core, PW_VERSION_REGISTRY, 0);
        if (d->registry) pw_registry_add_listener(d->registry, &d->registryListener, &kRegistryEvents, d);
        d->stream = pw_stream_new(d->core, "Orvantide screen capture",
                                  pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                    "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        ok = d->stream != nullptr;
    }
    if (ok) {
        pw_stream_add_listener(d->stream, &d->streamListener, &kStreamEvents, d);
        uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        spa_rectangle defaultSize{1920, 1080}, minSize{1, 1},
            maxSize{uint32_t(PixelBuffer::kMaxDimension), uint32_t(PixelBuffer::kMaxDimension)};
        // Casts of changing screens send pictures when something changes: any rate, 0 included.
        spa_fraction defaultRate{30, 1}, minRate{0, 1}, maxRate{240, 1};
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                   SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
        ok = pw_stream_connect(d->stream, PW_DIRECTION_INPUT, nodeId,
                               pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                               PW_STREAM_FLAG_DONT_RECONNECT),
                               params, 1) >= 0;
    }
    pw_thread_loop_unlock(d->loop);
    if (!ok) return fail("the PipeWire connection or stream failed");
    return grabber;
}

PipeWireScreenGrabber::~PipeWireScreenGrabber()
{
    d->closing.store(true);
    if (d->loop) {
        pw_thread_loop_lock(d->loop);
        if (d->stream) {
            spa_hook_remove(&d->streamListener);
            pw_stream_disconnect(d->stream);
            pw_stream_destroy(d->stream);
        }
        if (d->registry) {
            spa_hook_remove(&d->registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(d->registry));
        }
        if (d->core) {
            spa_hook_remove(&d->coreListener);
            pw_core_disconnect(d->core);
        }
        pw_thread_loop_unlock(d->loop);
        pw_thread_loop_stop(d->loop);
    }
    if (d->context) pw_context_destroy(d->context);
    if (d->loop) pw_thread_loop_destroy(d->loop);
}

bool PipeWireScreenGrabber::waitForFirstPicture(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto done = [this] { return d->hasPicture || d->ended.load(); };
    std::unique_lock lock(d->formatMutex);
    while (!done() && Clock::now() < deadline) {
        const auto restartAt = d->streamingSince ? *d->streamingSince + kFirstPictureRestartAfter : deadline;
        // Woken by any change (a picture, the end, the stream's start): the loop looks again.
        d->formatChanged.wait_until(lock, std::min(restartAt, deadline));
        if (done()) break;
        const auto now = Clock::now();
        if (now >= deadline || !d->streamingSince || now < *d->streamingSince + kFirstPictureRestartAfter)
            continue;
        // Paused here, the stream is started again once it is paused (on the PipeWire thread).
        d->streamingSince.reset();
        lock.unlock();
        ORNXLogClass(
            "PipeWireScreenGrabber",
            QStringLiteral("WARNING: the screen cast sent no picture in the first second of its stream: "
                           "the stream is paused and started again"));
        pw_thread_loop_lock(d->loop);
        if (d->stream && !d->restarting) {
            d->restarting = true;
            pw_stream_set_active(d->stream, false);
        }
        pw_thread_loop_unlock(d->loop);
        lock.lock();
    }
    return d->hasPicture && !d->ended.load();
}

bool PipeWireScreenGrabber::hasFormat() const
{
    std::lock_guard lock(d->formatMutex);
    return d->hasFormat;
}

std::optional<QString> PipeWireScreenGrabber::unreadableBuffers() const
{
    std::lock_guard lock(d->formatMutex);
    return d->unreadable;
}

std::shared_ptr<PixelBuffer> PipeWireScreenGrabber::grab()
{
    std::lock_guard lock(d->latestMutex);
    return d->latest;
}

int PipeWireScreenGrabber::width() const
{
    std::lock_guard lock(d->formatMutex);
    return d->width;
}

int PipeWireScreenGrabber::height() const
{
    std::lock_guard lock(d->formatMutex);
    return d->height;
}

uint64_t PipeWireScreenGrabber::receivedFrameCount() const
{
    return d->frames.load();
}
