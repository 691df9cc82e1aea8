// A PipeWire video source of the tests' own, standing in for a compositor's screen cast: one
// colour, BGRx at a size of its choosing, a new picture every 100 ms. With --dmabuf-only it
// offers its buffers only as DMA-BUF (GPU memory), as compositors on a GPU do; otherwise in
// shared memory. Its DMA-BUF buffers are memfds handed over as DMA-BUF (PipeWire passes the
// descriptor on as it is; a machine without a GPU has no other), laid out linearly; with
// --modifier M the format names that DRM format modifier (0 is linear, others a GPU's tiled
// layouts), without it the format names none. With --still it sends a picture only when its
// stream starts, as a compositor does for a screen that does not change, and none at its first
// start: that picture is lost, as one is when it wakes the consumer's node before PipeWire has
// added that node to its loop.
//
//   pipewire-video-source [--dmabuf-only [--modifier M]] [--still] [WIDTHxHEIGHT] [RRGGBB]
//
// Prints "node N" once its node exists; runs until its standard input closes.
#define _GNU_SOURCE
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

struct source {
    struct pw_main_loop* loop;
    struct pw_stream* stream;
    struct spa_hook listener;
    struct spa_source* timer;
    int width, height;
    uint32_t colour;  // 0xRRGGBB
    bool dmabufOnly;
    bool hasModifier;
    uint64_t modifier;
    bool announced;
    bool still;
    int starts;
};

static void sendPicture(struct source* s);

static void onStateChanged(void* data, enum pw_stream_state old, enum pw_stream_state state,
                           const char* error)
{
    struct source* s = data;
    (void)old;
    if (state == PW_STREAM_STATE_ERROR)
        fprintf(stderr, "pipewire-video-source: %s\n", error ? error : "error");
    if (!s->announced && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
        s->announced = true;
        printf("node %u\n", pw_stream_get_node_id(s->stream));
        fflush(stdout);
    }
    if (state == PW_STREAM_STATE_STREAMING && s->still) {
        if (s->starts++ > 0) sendPicture(s);
    } else if (state == PW_STREAM_STATE_STREAMING) {
        struct timespec every = {0, 100 * 1000 * 1000};
        pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer, &every, &every, false);
    }
}

static void onParamChanged(void* data, uint32_t id, const struct spa_pod* param)
{
    struct source* s = data;
    if (id != SPA_PARAM_Format || !param) return;
    uint8_t storage[512];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const int stride = s->width * 4;
    const int types = s->dmabufOnly ? (1 << SPA_DATA_DmaBuf) : (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr);
    const struct spa_pod* params[1];
    params[0] = spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(stride * s->height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(types));
    pw_stream_update_params(s->stream, params, 1);
}

// DMA-BUF buffers are ours to make: a memfd each, mapped here for drawing.
static void onAddBuffer(void* data, struct pw_buffer* buffer)
{
    struct source* s = data;
    struct spa_data* d = &buffer->buffer->datas[0];
    if (!s->dmabufOnly || !(d->type & (1u << SPA_DATA_DmaBuf))) return;
    const size_t size = (size_t)s->width * 4 * s->height;
    const int fd = memfd_create("orvantide-test-dmabuf", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) < 0) {
        fprintf(stderr, "pipewire-video-source: no memory for a buffer\n");
        if (fd >= 0) close(fd);
        return;
    }
    void* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return;
    }
    d->type = SPA_DATA_DmaBuf;
    d->flags = SPA_DATA_FLAG_READWRITE;
    d->fd = fd;
    d->mapoffset = 0;
    d->maxsize = (uint32_t)size;
    d->data = NULL;  // a consumer maps DMA-BUF memory itself
    buffer->user_data = pixels;
}

static void onRemoveBuffer(void* data, struct pw_buffer* buffer)
{
    struct spa_data* d = &buffer->buffer->datas[0];
    (void)data;
    if (!buffer->user_data) return;
    munmap(buffer->user_data, d->maxsize);
    close((int)d->fd);
    buffer->user_data = NULL;
}

static void sendPicture(struct source* s)
{
    struct pw_buffer* buffer = pw_stream_dequeue_buffer(s->stream);
    if (!buffer) return;
    struct spa_data* d = &buffer->buffer->datas[0];
    uint8_t* pixels = buffer->user_data ? buffer->user_data : d->data;
    if (pixels) {
        const int stride = s->width * 4;
        uint8_t* row = pixels;
        for (int x = 0; x < s->width; ++x) {
            row[x * 4 + 0] = s->colour & 0xff;
            row[x * 4 + 1] = (s->colour >> 8) & 0xff;
            row[x * 4 + 2] = (s->colour >> 16) & 0xff;
            row[x * 4 + 3] = 0xff;
        }
        for (int y = 1; y < s->height; ++y) memcpy(row + (size_t)y * stride, row, (size_t)stride);
        d->chunk->offset = 0;
        d->chunk->stride = stride;
        d->chunk->size = (uint32_t)(stride * s->height);
    }
    pw_stream_queue_buffer(s->stream, buffer);
}

static void onTimeout(void* data, uint64_t expirations)
{
    (void)expirations;
    sendPicture(data);
}

static void onInput(void* data, int fd, uint32_t mask)
{
    struct source* s = data;
    char chunk[64];
    if ((mask & (SPA_IO_HUP | SPA_IO_ERR)) || read(fd, chunk, sizeof(chunk)) <= 0) pw_main_loop_quit(s->loop);
}

static const struct pw_stream_events kEvents = {
    PW_VERSION_STREAM_EVENTS,  .state_changed = onStateChanged, .param_changed = onParamChanged,
    .add_buffer = onAddBuffer, .remove_buffer = onRemoveBuffer,
};

int main(int argc, char** argv)
{
    struct source s = {.width = 640, .height = 360, .colour = 0x00ff00};
    for (int i = 1; i < argc; ++i) {
        int w, h;
        unsigned colour;
        if (strcmp(argv[i], "--dmabuf-only") == 0)
            s.dmabufOnly = true;
        else if (strcmp(argv[i], "--still") == 0)
            s.still = true;
        else if (strcmp(argv[i], "--modifier") == 0 && i + 1 < argc) {
            s.hasModifier = true;
            s.modifier = strtoull(argv[++i], NULL, 0);
        } else if (sscanf(argv[i], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            s.width = w;
            s.height = h;
        } else if (strlen(argv[i]) == 6 && sscanf(argv[i], "%x", &colour) == 1)
            s.colour = colour;
        else {
            fprintf(stderr, "usage: %s [--dmabuf-only [--modifier M]] [--still] [WIDTHxHEIGHT] [RRGGBB]\n",
                    argv[0]);
            return 2;
        }
    }
    pw_init(&argc, &argv);
    s.loop = pw_main_loop_new(NULL);
    struct pw_loop* loop = pw_main_loop_get_loop(s.loop);
    s.timer = pw_loop_add_timer(loop, onTimeout, &s);
    pw_loop_add_io(loop, STDIN_FILENO, SPA_IO_IN | SPA_IO_HUP | SPA_IO_ERR, false, onInput, &s);
    s.stream =
        pw_stream_new_simple(loop, "Orvantide test video source",
                             pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", NULL), &kEvents, &s);
    uint8_t storage[512];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    struct spa_rectangle size = {(uint32_t)s.width, (uint32_t)s.height};
    struct spa_fraction rate = {10, 1};
    struct spa_pod_frame f;
    spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
                        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), 0);
    if (s.hasModifier) spa_pod_builder_add(&b, SPA_FORMAT_VIDEO_modifier, SPA_POD_Long(s.modifier), 0);
    const struct spa_pod* params[1];
    params[0] = spa_pod_builder_pop(&b, &f);
    // DMA-BUF memory is allocated here, as a compositor allocates on its GPU.
    const enum pw_stream_flags flags = PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS |
                                       (s.dmabufOnly ? PW_STREAM_FLAG_ALLOC_BUFFERS : 0);
    if (pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        fprintf(stderr, "pipewire-video-source: cannot connect\n");
        return 1;
    }
    pw_main_loop_run(s.loop);
    pw_stream_destroy(s.stream);
    pw_main_loop_destroy(s.loop);
    pw_deinit();
    return 0;
}
