// Drawn-to-received latency of a live screen stream.
//
//   bench_latency draw [WxH]          draws the monotonic clock (ms) on $DISPLAY 31 times a second
//   bench_latency join URL [WxH] [keep|drop]
//                                     joins the stream as a television does and prints how long
//                                     after its request the first picture decoded and how old
//                                     that picture was (drawn to decoded); "drop" (ffmpeg's
//                                     -fflags nobuffer) keeps nothing of what the probe read, as
//                                     a player that sets up its decoder afterwards
//   bench_latency frames URL SECONDS [WxH]
//                                     reads the transport stream from a plain socket, decodes
//                                     each picture at once (a low-delay decoder, one thread) and
//                                     prints the medians and 95th percentiles over the pictures
//                                     (the first second not counted) of how long after it was
//                                     drawn the last byte of its frame arrived (last_*) and it
//                                     was decoded (decoded_*); how far its timestamp lies ahead
//                                     of the stream clock when it arrives (pts_ahead_ms: a
//                                     television that follows the clock shows it that much
//                                     later) and so when such a television shows it
//                                     (clock_ms = last byte + ahead); the stream's picture size,
//                                     its pictures per second and how many of its video PES
//                                     packets declare their length (video_pes_bounded=N/ALL: a
//                                     reader finishes an unbounded one only when the next
//                                     begins, about one picture interval later)
//
// The clock is drawn as 32 bits of milliseconds and their complement, as two rows of 32
// square blocks (white = 1) across the top of the screen; the reader finds them by position
// in any scaled copy of the screen and skips frames whose two rows do not agree.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
// The clock is drawn a little faster than the streams capture: against a capture at exactly
// the same rate, the time a drawing waits for the next capture would be one random phase for
// the whole run (anything from 0 to 33 ms); at 31 per second it sweeps that range once a
// second, so every run sees the same average wait.
constexpr int kDrawsPerSecond = 31;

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
    const auto period = std::chrono::microseconds(1'000'000 / kDrawsPerSecond);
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

// A reader that joins a running stream: opens it as ffmpeg -probesize 32768 -analyzeduration 0
// does (with -fflags nobuffer when `dropProbe`: the packets the probe read are gone, and the
// decoder starts with what comes after them) and decodes until the first picture that shows
// the drawn clock.
int join(const char* url, int screenWidth, int screenHeight, bool dropProbe)
{
    constexpr int64_t kGiveUpMs = 20'000;
    av_log_set_level(AV_LOG_ERROR);
    const int64_t requested = monotonicMs();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "probesize", "32768", 0);
    av_dict_set(&options, "analyzeduration", "0", 0);
    if (dropProbe) av_dict_set(&options, "fflags", "nobuffer", 0);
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

// The transport stream of an HTTP URL, read from a plain socket: each 188-byte packet with
// the time (monotonic µs) at which the read that completed it returned. Plain and chunked
// bodies.
class RawTSReader {
public:
    ~RawTSReader()
    {
        if (fd_ >= 0) close(fd_);
    }
    bool open(const char* url)
    {
        char host[256] = {0}, path[1024] = "/";
        int port = 80;
        if (std::sscanf(url, "http://%255[^:/]:%d%1023s", host, &port, path) < 2) return false;
        addrinfo hints{}, *found = nullptr;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0) return false;
        fd_ = socket(found->ai_family, SOCK_STREAM, 0);
        const bool connected = fd_ >= 0 && connect(fd_, found->ai_addr, found->ai_addrlen) == 0;
        freeaddrinfo(found);
        if (!connected) return false;
        const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: " + host + ":" +
                                    std::to_string(port) + "\r\nUser-Agent: bench_latency\r\n\r\n";
        if (send(fd_, request.data(), request.size(), 0) != ssize_t(request.size())) return false;
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!fill()) return false;
            head.append(raw_.begin(), raw_.end());
            raw_.clear();
        }
        const size_t end = head.find("\r\n\r\n") + 4;
        raw_.assign(head.begin() + long(end), head.end());
        std::string lower(head.begin(), head.begin() + long(end));
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        chunked_ = lower.find("transfer-encoding: chunked") != std::string::npos;
        return lower.rfind("http/1.1 200", 0) == 0 || lower.rfind("http/1.0 200", 0) == 0;
    }
    // The next packet and its arrival time; false at the end of the stream.
    bool next(uint8_t* packet, int64_t& arrivedUs)
    {
        while (body_.size() - used_ < 188 || body_[used_] != 0x47) {
            if (body_.size() > used_ && body_[used_] != 0x47) {  // lost sync: find it again
                ++used_;
                continue;
            }
            body_.erase(body_.begin(), body_.begin() + long(used_));
            used_ = 0;
            if (!dechunk() && !fill()) return false;
        }
        std::memcpy(packet, body_.data() + used_, 188);
        used_ += 188;
        arrivedUs = lastReadUs_;
        return true;
    }

private:
    bool fill()
    {
        uint8_t buffer[65536];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        lastReadUs_ = int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
        raw_.insert(raw_.end(), buffer, buffer + n);
        return true;
    }
    // Moves body bytes from raw_ to body_; false when raw_ holds none yet.
    bool dechunk()
    {
        if (!chunked_) {
            if (raw_.empty()) return false;
            body_.insert(body_.end(), raw_.begin(), raw_.end());
            raw_.clear();
            return true;
        }
        bool moved = false;
        for (;;) {
            if (chunkLeft_ == 0) {
                const auto eol = std::search(raw_.begin(), raw_.end(), kCRLF, kCRLF + 2);
                if (eol == raw_.end()) return moved;
                const std::string line(raw_.begin(), eol);
                raw_.erase(raw_.begin(), eol + 2);
                if (line.empty()) continue;  // the CRLF after a chunk's data
                chunkLeft_ = std::strtoull(line.c_str(), nullptr, 16);
                if (chunkLeft_ == 0) return moved;
            }
            if (raw_.empty()) return moved;
            const size_t take = std::min<size_t>(chunkLeft_, raw_.size());
            body_.insert(body_.end(), raw_.begin(), raw_.begin() + long(take));
            raw_.erase(raw_.begin(), raw_.begin() + long(take));
            chunkLeft_ -= take;
            moved = true;
        }
    }

    static constexpr char kCRLF[] = "\r\n";
    int fd_ = -1;
    bool chunked_ = false;
    uint64_t chunkLeft_ = 0;
    int64_t lastReadUs_ = 0;
    std::vector<uint8_t> raw_, body_;
    size_t used_ = 0;  // bytes of body_ already handed out
};

// Drawn to the last byte of each picture's frame at a socket reader. The frame is the video
// PES packet: it ends with its declared length, or where the next one begins.
int frames(const char* url, double seconds, int screenWidth, int screenHeight)
{
    av_log_set_level(AV_LOG_ERROR);
    RawTSReader reader;
    if (!reader.open(url)) {
        std::fprintf(stderr, "cannot open %s\n", url);
        return 1;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder, codec, nullptr) < 0) return 1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    int pmtPid = -1, videoPid = -1, pcrPid = -1, width = 0, height = 0;
    // The stream clock: the last PCR (ms) and when it arrived (µs).
    double lastPcrMs = -1;
    int64_t lastPcrArrivedUs = 0;
    std::vector<uint8_t> pes;
    size_t pesLength = 0;  // declared length (header included); 0: unbounded
    int64_t lastVideoPacketUs = 0;
    int64_t decoded = 0, videoPes = 0, boundedVideoPes = 0;
    // Pictures decoded after the first second, for the rate of pictures.
    const int64_t started = monotonicMs();
    int64_t decodedLater = 0;
    std::vector<int64_t> latencies, decodedLatencies, ahead, shown;
    // Decodes one finished frame that arrived whole at `arrivedUs`.
    const auto finish = [&](int64_t arrivedUs) {
        if (pes.size() < 9 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return pes.clear();
        const size_t start = 9 + size_t(pes[8]);
        if (start >= pes.size()) return pes.clear();
        // The picture's timestamp against the stream clock when its last byte came.
        int64_t aheadMs = INT64_MIN;
        if ((pes[7] & 0x80) && pes.size() >= 14 && lastPcrMs >= 0) {
            const int64_t pts = (int64_t(pes[9] >> 1) & 7) << 30 | int64_t(pes[10]) << 22 |
                                int64_t(pes[11] >> 1) << 15 | int64_t(pes[12]) << 7 | int64_t(pes[13] >> 1);
            const double clockMs = lastPcrMs + double(arrivedUs - lastPcrArrivedUs) / 1000;
            constexpr double kWrapMs = double(int64_t(1) << 33) / 90;
            double difference = std::fmod(double(pts) / 90 - clockMs, kWrapMs);
            if (difference > kWrapMs / 2) difference -= kWrapMs;
            if (difference < -kWrapMs / 2) difference += kWrapMs;
            aheadMs = int64_t(std::lround(difference));
        }
        av_new_packet(packet, int(pes.size() - start));
        std::memcpy(packet->data, pes.data() + start, pes.size() - start);
        pes.clear();
        if (avcodec_send_packet(decoder, packet) < 0) return av_packet_unref(packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(decoder, frame) == 0) {
            ++decoded;
            if (monotonicMs() - started >= 1000) ++decodedLater;
            width = frame->width;
            height = frame->height;
            const int64_t drawn = readTime(frame->data[0], frame->linesize[0], frame->width, frame->height,
                                           screenWidth, screenHeight);
            if (drawn < 0 || decoded <= kFramesPerSecond) continue;  // skip the first second
            const int64_t latency = int64_t(uint32_t(arrivedUs / 1000) - uint32_t(drawn));
            if (latency < 0 || latency >= 10'000) continue;
            latencies.push_back(latency);
            decodedLatencies.push_back(int64_t(uint32_t(monotonicMs()) - uint32_t(drawn)));
            if (aheadMs != INT64_MIN) {
                ahead.push_back(aheadMs);
                shown.push_back(latency + aheadMs);
            }
        }
    };

    uint8_t p[188];
    int64_t arrivedUs = 0;
    const int64_t end = started + int64_t(seconds * 1000);
    while (monotonicMs() < end && reader.next(p, arrivedUs)) {
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        const bool unitStart = p[1] & 0x40;
        const int control = (p[3] >> 4) & 3;
        if (pid == pcrPid && (control & 2) && p[4] >= 7 && (p[5] & 0x10)) {
            const int64_t base = int64_t(p[6]) << 25 | int64_t(p[7]) << 17 | int64_t(p[8]) << 9 |
                                 int64_t(p[9]) << 1 | int64_t(p[10] >> 7);
            const int64_t extension = (int64_t(p[10] & 1) << 8) | p[11];
            lastPcrMs = double(base * 300 + extension) / 27'000;
            lastPcrArrivedUs = arrivedUs;
        }
        size_t offset = 4;
        if (control & 2) offset += 1 + p[4];
        if (!(control & 1) || offset >= 188) continue;
        if (pid == 0 && unitStart && pmtPid < 0) {  // PAT: the first program's map
            const uint8_t* s = p + offset + 1 + p[offset];
            pmtPid = ((s[10] & 0x1F) << 8) | s[11];
        } else if (pid == pmtPid && unitStart && videoPid < 0) {  // PMT: the H.264 stream
            const uint8_t* s = p + offset + 1 + p[offset];
            const int sectionEnd = 3 + (((s[1] & 0x0F) << 8) | s[2]) - 4;
            pcrPid = ((s[8] & 0x1F) << 8) | s[9];
            for (int i = 12 + (((s[10] & 0x0F) << 8) | s[11]); i + 5 <= sectionEnd;
                 i += 5 + (((s[i + 3] & 0x0F) << 8) | s[i + 4]))
                if (s[i] == 0x1B) videoPid = ((s[i + 1] & 0x1F) << 8) | s[i + 2];
        } else if (pid == videoPid) {
            if (unitStart) {
                if (!pes.empty()) finish(lastVideoPacketUs);
                pesLength = 0;
            }
            if (!unitStart && pes.empty()) continue;  // joined inside a frame
            pes.insert(pes.end(), p + offset, p + 188);
            if (unitStart && pes.size() >= 6) {
                const size_t declared = (size_t(pes[4]) << 8) | pes[5];
                pesLength = declared ? declared + 6 : 0;
                ++videoPes;
                if (declared) ++boundedVideoPes;
            }
            lastVideoPacketUs = arrivedUs;
            if (pesLength && pes.size() >= pesLength) {
                pes.resize(pesLength);
                finish(arrivedUs);
            }
        }
    }
    const auto at = [](std::vector<int64_t>& values, double q) {
        std::sort(values.begin(), values.end());
        return (long long)(values.empty() ? -1 : values[size_t(q * double(values.size() - 1))]);
    };
    std::printf(
        "size=%dx%d decoded=%lld measured=%zu last_median_ms=%lld last_p95_ms=%lld decoded_median_ms=%lld "
        "decoded_p95_ms=%lld pts_ahead_ms=%lld clock_ms=%lld fps=%.1f video_pes_bounded=%lld/%lld\n",
        width, height, (long long)decoded, latencies.size(), at(latencies, 0.5), at(latencies, 0.95),
        at(decodedLatencies, 0.5), at(decodedLatencies, 0.95), at(ahead, 0.5), at(shown, 0.5),
        double(decodedLater) * 1000 / double(std::max<int64_t>(1, monotonicMs() - started - 1000)),
        (long long)boundedVideoPes, (long long)videoPes);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return latencies.empty() ? 1 : 0;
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
    if (argc >= 4 && std::strcmp(argv[1], "frames") == 0) {
        if (argc >= 5 && !parseSize(argv[4], w, h)) return 2;
        return frames(argv[2], std::atof(argv[3]), w, h);
    }
    if (argc >= 3 && std::strcmp(argv[1], "join") == 0) {
        if (argc >= 4 && !parseSize(argv[3], w, h)) return 2;
        const bool dropProbe = argc >= 5 && std::strcmp(argv[4], "drop") == 0;
        if (argc >= 5 && !dropProbe && std::strcmp(argv[4], "keep") != 0) return 2;
        return join(argv[2], w, h, dropProbe);
    }
    std::fprintf(stderr, "usage: %s draw [WxH] | frames URL SECONDS [WxH] | join URL [WxH] [keep|drop]\n",
                 argv[0]);
    return 2;
}
