// Drawn-to-decoded latency of a live screen stream.
//
//   bench_latency draw [WxH]          draws the monotonic clock (ms) on $DISPLAY 30 times a second
//   bench_latency read URL SECONDS    decodes the stream with low-delay settings and prints the
//                                     latency of every decoded frame's drawn time, then a summary
//   bench_latency join URL [WxH]      joins the stream as a television does and prints how long
//                                     after its request the first picture decoded and how old
//                                     that picture was (drawn to decoded)
//
// The clock is drawn as 32 bits of milliseconds and their complement, as two rows of 32
// square blocks (white = 1) across the top of the screen; the reader finds them by position
// in any scaled copy of the screen and skips frames whose two rows do not agree.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int kBits = 32;
constexpr int kFramesPerSecond = 30;

int64_t monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int draw(int width, int height)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width),
                                        unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    const unsigned long white = WhitePixel(display, screen), black = BlackPixel(display, screen);
    const int block = width / kBits;
    const auto period = std::chrono::microseconds(1'000'000 / kFramesPerSecond);
    auto next = std::chrono::steady_clock::now();
    for (uint64_t n = 0;; ++n) {
        const uint32_t ms = uint32_t(monotonicMs());
        for (int row = 0; row < 2; ++row) {
            const uint32_t value = row == 0 ? ms : ~ms;
            for (int bit = 0; bit < kBits; ++bit) {
                XSetForeground(display, gc, (value >> (kBits - 1 - bit)) & 1 ? white : black);
                XFillRectangle(display, window, gc, bit * block, row * block, unsigned(block),
                               unsigned(block));
            }
        }
        // Something that moves below, so the encoders have work to do.
        XSetForeground(display, gc, black);
        XFillRectangle(display, window, gc, 0, 2 * block, unsigned(width), unsigned(height - 2 * block));
        XSetForeground(display, gc, white);
        XFillRectangle(display, window, gc, int(n * 8 % uint64_t(width)), 3 * block, unsigned(block) * 2,
                       unsigned(height - 4 * block));
        XSync(display, False);
        next += period;
        std::this_thread::sleep_until(next);
    }
}

// The drawn time in a luma plane of a scaled copy of the screen (drawn at `screenWidth`
// wide); -1 when the rows disagree.
int64_t readTime(const uint8_t* luma, int stride, int width, int height, int screenWidth, int screenHeight)
{
    const double sx = double(width) / screenWidth, sy = double(height) / screenHeight;
    const int block = screenWidth / kBits;
    uint32_t rows[2] = {0, 0};
    for (int row = 0; row < 2; ++row)
        for (int bit = 0; bit < kBits; ++bit) {
            const int x = int((bit * block + block / 2) * sx), y = int((row * block + block / 2) * sy);
            if (x >= width || y >= height) return -1;
            rows[row] = (rows[row] << 1) | (luma[size_t(y) * size_t(stride) + size_t(x)] > 128 ? 1u : 0u);
        }
    if (rows[0] != ~rows[1]) return -1;
    return rows[0];
}

int read(const char* url, double seconds, int screenWidth, int screenHeight)
{
    av_log_set_level(AV_LOG_ERROR);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "probesize", "65536", 0);
    av_dict_set(&options, "analyzeduration", "0", 0);
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, url, nullptr, &options) < 0) {
        std::fprintf(stderr, "cannot open %s\n", url);
        return 1;
    }
    av_dict_free(&options);
    avformat_find_stream_info(input, nullptr);
    // No buffering from here on (while probing it would drop the packets read, the key frame
    // among them).
    input->flags |= AVFMT_FLAG_NOBUFFER;
    const int videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) return 1;
    const AVCodec* codec = avcodec_find_decoder(input->streams[videoIndex]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, input->streams[videoIndex]->codecpar);
    decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    decoder->thread_count = 1;  // frame threads would hold frames back
    if (avcodec_open2(decoder, codec, nullptr) < 0) return 1;

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<int64_t> latencies;
    int64_t decoded = 0;
    const int64_t end = monotonicMs() + int64_t(seconds * 1000);
    while (monotonicMs() < end && av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == videoIndex && avcodec_send_packet(decoder, packet) >= 0) {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                ++decoded;
                const int64_t now = monotonicMs();
                const int64_t drawn = readTime(frame->data[0], frame->linesize[0], frame->width,
                                               frame->height, screenWidth, screenHeight);
                // Skip the first second: the stream's start-up says nothing about steady latency.
                if (drawn >= 0 && decoded > kFramesPerSecond) {
                    const int64_t latency = int64_t(uint32_t(now) - uint32_t(drawn));
                    if (latency >= 0 && latency < 10'000) latencies.push_back(latency);
                }
            }
        }
        av_packet_unref(packet);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.empty() ? -1 : latencies[size_t(q * (latencies.size() - 1))];
    };
    std::printf("decoded=%lld measured=%zu median_ms=%lld p95_ms=%lld\n", (long long)decoded,
                latencies.size(), (long long)at(0.5), (long long)at(0.95));
    avformat_close_input(&input);
    return latencies.empty() ? 1 : 0;
}

// A reader that joins a running stream: opens it as ffmpeg -probesize 32768 -analyzeduration 0
// does and decodes until the first picture that shows the drawn clock.
int join(const char* url, int screenWidth, int screenHeight)
{
    constexpr int64_t kGiveUpMs = 20'000;
    av_log_set_level(AV_LOG_ERROR);
    const int64_t requested = monotonicMs();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "probesize", "32768", 0);
    av_dict_set(&options, "analyzeduration", "0", 0);
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, url, nullptr, &options) < 0) {
        std::fprintf(stderr, "cannot open %s\n", url);
        return 1;
    }
    av_dict_free(&options);
    avformat_find_stream_info(input, nullptr);
    input->flags |= AVFMT_FLAG_NOBUFFER;
    const int videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) return 1;
    const AVCodec* codec = avcodec_find_decoder(input->streams[videoIndex]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, input->streams[videoIndex]->codecpar);
    decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder, codec, nullptr) < 0) return 1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t firstMs = -1, ageMs = -1, bytes = 0;
    while (firstMs < 0 && monotonicMs() - requested < kGiveUpMs && av_read_frame(input, packet) >= 0) {
        bytes += packet->size;
        if (packet->stream_index == videoIndex && avcodec_send_packet(decoder, packet) >= 0) {
            while (firstMs < 0 && avcodec_receive_frame(decoder, frame) == 0) {
                const int64_t now = monotonicMs();
                const int64_t drawn = readTime(frame->data[0], frame->linesize[0], frame->width,
                                               frame->height, screenWidth, screenHeight);
                if (drawn < 0) continue;
                firstMs = now - requested;
                ageMs = int64_t(uint32_t(now) - uint32_t(drawn));
            }
        }
        av_packet_unref(packet);
    }
    std::printf("first_picture_ms=%lld age_ms=%lld bytes_before=%lld\n", (long long)firstMs, (long long)ageMs,
                (long long)bytes);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return firstMs < 0 ? 1 : 0;
}

bool parseSize(const char* text, int& w, int& h)
{
    return text && std::sscanf(text, "%dx%d", &w, &h) == 2 && w >= kBits * 4 && h >= 64;
}

}  // namespace

int main(int argc, char** argv)
{
    int w = 1280, h = 720;
    if (argc >= 2 && std::strcmp(argv[1], "draw") == 0) {
        if (argc >= 3 && !parseSize(argv[2], w, h)) return 2;
        return draw(w, h);
    }
    if (argc >= 4 && std::strcmp(argv[1], "read") == 0) {
        if (argc >= 5 && !parseSize(argv[4], w, h)) return 2;
        return read(argv[2], std::atof(argv[3]), w, h);
    }
    if (argc >= 3 && std::strcmp(argv[1], "join") == 0) {
        if (argc >= 4 && !parseSize(argv[3], w, h)) return 2;
        return join(argv[2], w, h);
    }
    std::fprintf(stderr, "usage: %s draw [WxH] | read URL SECONDS [WxH] | join URL [WxH]\n", argv[0]);
    return 2;
}
