// bench_ts_pipeline: 1080p30 screen-like frames (static text, a scrolling window, a small video
// region) through the BGRA -> NV12 conversion, the x264 encoder and the MPEG-TS packetiser,
// paced at the frame rate like the capture clock, with the rate control of a session (that of
// a plain DLNA television). Reports CPU milliseconds per frame of the conversion and of
// encode + packetiser apart, and the delay from each frame's capture time to the moment its
// last TS packet is written. For the run script's ffmpeg runs it writes the converted NV12
// frames (the encoder's input), the first BGRA frames (the conversion's input) and prints the
// same rate control as x264 parameters ("x264-params ...").
//
//   bench_ts_pipeline --frames N [--nv12 FRAMES.nv12] [--bgra FRAMES.bgra --bgra-frames N] [--ts OUT.ts]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "SessionRate.h"
#include "capture/DirectPipelineLinks.h"
#include "capture/H264Encoder.h"
#include "capture/MPEG2TSEncoder.h"
#include "capture/NV12Converter.h"
#include "capture/PixelBuffer.h"
#include "platform/Clock.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr uint32_t kFps = 30;
constexpr uint64_t kFrameNs = 1'000'000'000 / kFps;

// Screen layout: an editor with static text, a browser-like window whose text scrolls, a
// video playing in a small region, a task bar.
struct Rect {
    int x, y, w, h;
};
constexpr Rect kEditor{40, 60, 860, 940};
constexpr Rect kBrowser{960, 60, 920, 640};
constexpr Rect kVideo{1200, 740, 480, 270};
constexpr Rect kTaskBar{0, 1040, 1920, 40};
constexpr int kScrollPixelsPerFrame = 3;  // a slow scroll, as when reading a page
constexpr int kLineHeight = 18;
constexpr int kGlyphWidth = 8;

// Process CPU time: x264's slice threads work inside the encode call, so the process time
// across the call is the frame's whole cost.
uint64_t cpuNs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000 + uint64_t(ts.tv_nsec);
}

uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ (x >> 16);
}

// A grey-level page of pseudo text: words of 2 to 9 glyphs, each glyph a fixed random bitmap.
std::vector<uint8_t> makeTextPage(int width, int height, uint32_t seed)
{
    std::vector<uint8_t> page(size_t(width) * size_t(height), 255);
    uint32_t r = seed;
    for (int line = 0; line * kLineHeight + kLineHeight <= height; ++line) {
        int x = 8;
        const int lineEnd = width - 8 - int(hash(r++) % 200);
        while (x + kGlyphWidth < lineEnd) {
            const int word = 2 + int(hash(r++) % 8);
            for (int g = 0; g < word && x + kGlyphWidth < lineEnd; ++g, x += kGlyphWidth) {
                const uint32_t glyph = hash(r++) % 64;
                for (int gy = 0; gy < 10; ++gy)
                    for (int gx = 0; gx < 6; ++gx)
                        if (hash(glyph * 97 + uint32_t(gy * 6 + gx)) % 100 < 35)
                            page[size_t(line * kLineHeight + 4 + gy) * size_t(width) + size_t(x + gx)] = 30;
            }
            x += kGlyphWidth;
        }
    }
    return page;
}

class ScreenGenerator {
public:
    ScreenGenerator()
        : desktop_(size_t(kWidth) * kHeight * 4), scrollPage_(makeTextPage(kBrowser.w, 4 * kHeight, 7))
    {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* px = &desktop_[(size_t(y) * kWidth + size_t(x)) * 4];
                px[0] = uint8_t(120 + y / 12);
                px[1] = uint8_t(80 + y / 16);
                px[2] = uint8_t(60 + x / 40);
                px[3] = 255;
            }
        const std::vector<uint8_t> editor = makeTextPage(kEditor.w, kEditor.h, 3);
        blitGrey(desktop_.data(), kWidth * 4, editor.data(), kEditor.w, kEditor, 0);
        fill(desktop_.data(), kWidth * 4, {kEditor.x, kEditor.y - 24, kEditor.w, 24}, 200);
        fill(desktop_.data(), kWidth * 4, {kBrowser.x, kBrowser.y - 24, kBrowser.w, 24}, 200);
        fill(desktop_.data(), kWidth * 4, kTaskBar, 45);
    }

    void render(PixelBuffer& frame, uint64_t index) const
    {
        uint8_t* base = frame.planeData(0);
        const int stride = frame.bytesPerRow(0);
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(&desktop_[size_t(y) * kWidth * 4], kWidth * 4, base + size_t(y) * size_t(stride));
        const int maxOffset = int(scrollPage_.size() / size_t(kBrowser.w)) - kBrowser.h;
        const int offset = int(index * kScrollPixelsPerFrame % uint64_t(maxOffset));
        blitGrey(base, stride, scrollPage_.data() + size_t(offset) * size_t(kBrowser.w), kBrowser.w, kBrowser,
                 0);
        // The video: a moving colour field with fine detail, different in every frame.
        const int t = int(index);
        for (int y = 0; y < kVideo.h; ++y) {
            uint8_t* row = base + size_t(kVideo.y + y) * size_t(stride) + size_t(kVideo.x) * 4;
            for (int x = 0; x < kVideo.w; ++x) {
                const uint32_t noise = hash(uint32_t(x + 7 * t) * 7919u + uint32_t(y) * 104729u) & 15;
                row[4 * x] = uint8_t(128 + 100 * std::sin((x + 3 * t) * 0.03) + noise);
                row[4 * x + 1] = uint8_t(128 + 100 * std::sin((y - 2 * t) * 0.05) + noise);
                row[4 * x + 2] = uint8_t(((x + y + 5 * t) & 0xFF) / 2 + noise);
                row[4 * x + 3] = 255;
            }
        }
    }

private:
    static void blitGrey(uint8_t* dst, int stride, const uint8_t* grey, int greyStride, Rect r, int)
    {
        for (int y = 0; y < r.h; ++y) {
            uint8_t* row = dst + size_t(r.y + y) * size_t(stride) + size_t(r.x) * 4;
            const uint8_t* src = grey + size_t(y) * size_t(greyStride);
            for (int x = 0; x < r.w; ++x) {
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = src[x];
                row[4 * x + 3] = 255;
            }
        }
    }
    static void fill(uint8_t* dst, int stride, Rect r, uint8_t level)
    {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                uint8_t* px = dst + size_t(y) * size_t(stride) + size_t(x) * 4;
                px[0] = px[1] = px[2] = level;
                px[3] = 255;
            }
    }

    std::vector<uint8_t> desktop_;
    std::vector<uint8_t> scrollPage_;
};

struct Stats {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double mean() const
    {
        double sum = 0;
        for (double v : values) sum += v;
        return values.empty() ? 0 : sum / double(values.size());
    }
    double percentile(double p) const
    {
        if (values.empty()) return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("frames"), QStringLiteral("Frames to encode."), QStringLiteral("N"),
                      QStringLiteral("150")});
    parser.addOption({QStringLiteral("nv12"), QStringLiteral("The encoder's input frames (NV12) for ffmpeg."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("bgra"),
                      QStringLiteral("The conversion's input frames (BGRA) for ffmpeg."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("bgra-frames"), QStringLiteral("How many BGRA frames to write."),
                      QStringLiteral("N"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("ts"), QStringLiteral("Our transport stream."), QStringLiteral("FILE")});
    parser.process(app);
    const int frames = std::max(1, parser.value(QStringLiteral("frames")).toInt());
    const auto openOutput = [&](const QString& option) {
        return parser.isSet(option) ? std::fopen(qPrintable(parser.value(option)), "wb") : nullptr;
    };
    std::FILE* rawNV12 = openOutput(QStringLiteral("nv12"));
    std::FILE* rawBGRA = openOutput(QStringLiteral("bgra"));
    const int bgraFrames = parser.value(QStringLiteral("bgra-frames")).toInt();
    std::FILE* tsOut = parser.isSet(QStringLiteral("ts"))
                           ? std::fopen(qPrintable(parser.value(QStringLiteral("ts"))), "wb")
                           : nullptr;

    // The session settings of a 1080-line plain DLNA television with the software encoder.
    const VideoSettings settings = bench::sessionSettings(kWidth, kHeight, QStringLiteral("LGDLNATV"));
    const X264RateSettings& rate = settings.dataRateX264;
    const uint32_t kbitPerSecond = rate.vbvBufferSize * settings.framesPerSecond * rate.bitrateFactor;
    if (rate.useCRF || settings.width != kWidth || settings.height != kHeight ||
        settings.framesPerSecond != kFps) {
        std::fprintf(stderr, "the session settings changed: this benchmark wants CBR 1920x1080 at 30 fps\n");
        return 2;
    }

    auto ts = std::make_shared<MPEG2TSEncoder>(false);
    auto links = std::make_shared<DirectPipelineLinks>();
    links->setCurrentDeviceAlias(QStringLiteral("LGDLNATV"));  // a plain DLNA television
    uint64_t readyNs = 0;
    uint64_t handedFrames = 0;
    uint64_t packetiserCpuNs = 0;
    uint64_t packetiserWallNs = 0;
    links->setVideoHandler([&](CompressedVideoFrame&& frame) {
        const uint64_t wall0 = uint64_t(orv::nowNs());
        const uint64_t cpu0 = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        ts->frameManager().pushVideoFrame(std::move(frame.data), frame.size, frame.captureTimeNs, frame.ptsNs,
                                          frame.isNewHLSSegment);
        ts->generateMPEG2TSPackets();
        readyNs = uint64_t(orv::nowNs());
        packetiserCpuNs = cpuNs(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        packetiserWallNs = readyNs - wall0;
        ++handedFrames;
    });
    auto encoder = H264Encoder::createEncoderWithVideoToolbox(false, false, settings, links);
    NV12Converter converter;
    auto bgra = PixelBuffer::create(PixelBuffer::Format::BGRA, kWidth, kHeight);
    auto nv12 = PixelBuffer::create(PixelBuffer::Format::NV12, kWidth, kHeight);
    ScreenGenerator screen;

    Stats encodeCpuMs, convertCpuMs, packetiserCpuMs, delayMs, encodeWallMs, packetiserWallMs;
    uint64_t held = 0, tsBytes = 0;
    uint64_t tick = uint64_t(orv::nowNs());
    for (int i = 0; i < frames; ++i) {
        screen.render(*bgra, uint64_t(i));
        if (rawBGRA && i < bgraFrames)
            for (int y = 0; y < kHeight; ++y)
                std::fwrite(bgra->planeData(0) + size_t(y) * size_t(bgra->bytesPerRow(0)), 1, kWidth * 4,
                            rawBGRA);
        // The frame clock's tick: the frame's capture time is the grid point (as in a session),
        // so a late wake-up counts towards the delay.
        while (uint64_t(orv::nowNs()) < tick) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const uint64_t capture = tick;
        if (i == 0) {
            links->setStartPlaybackTime(capture);
            ts->setStartPlaybackTime(capture);
        }
        const uint64_t cpu0 = cpuNs();
        converter.convert(*bgra, *nv12);
        const uint64_t cpu1 = cpuNs();
        if (rawNV12)
            for (int plane = 0; plane < 2; ++plane)
                for (int y = 0; y < (plane == 0 ? kHeight : kHeight / 2); ++y)
                    std::fwrite(nv12->planeData(plane) + size_t(y) * size_t(nv12->bytesPerRow(plane)), 1,
                                kWidth, rawNV12);
        const uint64_t cpuEncode = cpuNs();
        const uint64_t handedBefore = handedFrames;
        encoder->encodeFrameWithPixelBuffer(nv12, capture, false);
        const uint64_t done = uint64_t(orv::nowNs());
        // Held: the encoder kept the frame, or the packetiser did not write all of it.
        if (handedFrames != handedBefore + 1 || ts->frameManager().videoChunkCount() != 0) ++held;
        convertCpuMs.add(double(cpu1 - cpu0) / 1e6);
        packetiserCpuMs.add(double(packetiserCpuNs) / 1e6);
        packetiserWallMs.add(double(packetiserWallNs) / 1e6);
        delayMs.add(double(readyNs - capture) / 1e6);
        encodeWallMs.add(double(done - capture) / 1e6);
        // Writing the stream out is the packetiser's work too (the peer writes its file).
        while (ts->requestDelivery(MPEG2TSEncoder::kTSPacketSize)) {
            uint64_t earliest = 0, latest = 0;
            const QByteArray block = ts->deliverAvailableMPEG2TSData(earliest, latest);
            tsBytes += uint64_t(block.size());
            if (tsOut) std::fwrite(block.constData(), 1, size_t(block.size()), tsOut);
        }
        encodeCpuMs.add(double(cpuNs() - cpuEncode) / 1e6);
        // Next grid point; points already missed are skipped, as the frame clock does.
        tick += kFrameNs;
        while (tick + kFrameNs <= uint64_t(orv::nowNs())) tick += kFrameNs;
    }
    encoder->stopOperation();
    if (rawNV12) std::fclose(rawNV12);
    if (rawBGRA) std::fclose(rawBGRA);
    if (tsOut) std::fclose(tsOut);

    // The same rate control in x264's own parameters, for the peer.
    std::printf("x264-params %s\n", bench::x264Parameters(settings).c_str());
    std::printf(
        "ours   : %d frames 1920x1080 at %u fps, x264 ultrafast/zerolatency main, CBR %u kbit/s with filler, "
        "VBV %u kbit, intra refresh %s; TS %.0f kbit/s\n",
        frames, kFps, kbitPerSecond, rate.vbvBufferSize, rate.intraRefresh ? "on" : "off",
        double(tsBytes) * 8 / (double(frames) / kFps) / 1000);
    std::printf(
        "ours   : encode + TS packetiser (NV12 in) CPU %.2f ms/frame (mean; p95 %.2f; packetiser %.3f)\n",
        encodeCpuMs.mean(), encodeCpuMs.percentile(0.95), packetiserCpuMs.mean());
    std::printf("ours   : BGRA -> NV12 conversion CPU %.2f ms/frame (mean)\n", convertCpuMs.mean());
    std::printf(
        "ours   : capture -> last TS packet %.2f ms mean, %.2f p95, %.2f max (frame interval %.2f ms)\n",
        delayMs.mean(), delayMs.percentile(0.95), delayMs.max(), double(kFrameNs) / 1e6);
    std::printf("ours   : of that, conversion + encode wall time %.2f ms mean; the packetiser adds %.3f ms\n",
                encodeWallMs.mean() - packetiserWallMs.mean(), packetiserWallMs.mean());
    std::printf("ours   : frames held inside the encoder or packetiser: %llu\n",
                static_cast<unsigned long long>(held));
    return held == 0 ? 0 : 1;
}
