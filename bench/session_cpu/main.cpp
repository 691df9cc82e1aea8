// bench_session_cpu: the moving desktop of the session-CPU benchmark (bench/session_cpu/run).
//
//   bench_session_cpu animate      on $DISPLAY, 30 times a second
//   bench_session_cpu x264-params WxH
//                                  the x264 settings of a session's WxH stream, for the peer
//
// Covers the whole screen with a busy still picture (a desktop) and plays a "video" in a
// quarter-screen window in its middle: a busy pattern that moves 6 pixels right and 2 down
// each frame, so every frame differs there and the rest stays still, as when a film plays
// on a mirrored desktop. The pictures are the same on every run, so both sides of the
// benchmark encode the same thing.
// clang-format off
#include "SessionRate.h"  // before Xlib, whose macros clash with Qt's names
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int kFramesPerSecond = 30;
// How far the video's picture moves per frame, and the period after which it repeats.
constexpr int kStepX = 6;
constexpr int kStepY = 2;
constexpr int kRepeat = 512;

// A busy, smooth-and-sharp pattern (like a photo with edges): sines of several frequencies
// and a hash for fine grain.
uint32_t patternPixel(int x, int y, double phase)
{
    const double a = std::sin(x * 0.013 + phase) + std::sin(y * 0.021 - phase) + std::sin((x + y) * 0.007);
    const uint32_t hash = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u);
    const int grain = int(hash >> 28);
    const int r = std::clamp(int(128 + 40 * a) + grain, 0, 255);
    const int g = std::clamp(int(128 + 40 * std::sin(a * 2 + phase)) + grain, 0, 255);
    const int b = std::clamp(int(((x / 24 + y / 24) & 1) ? 200 - 20 * a : 60 + 20 * a), 0, 255);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

XImage* makeImage(Display* display, int width, int height, double phase)
{
    const int screen = DefaultScreen(display);
    auto* data = static_cast<char*>(std::malloc(size_t(width) * size_t(height) * 4));
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                     ZPixmap, 0, data, unsigned(width), unsigned(height), 32, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) XPutPixel(image, x, y, patternPixel(x, y, phase));
    return image;
}

int animate()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XImage* desktop = makeImage(display, width, height, 0.0);
    const int videoWidth = width / 2, videoHeight = height / 2;
    XImage* video = makeImage(display, videoWidth + kRepeat, videoHeight + kRepeat, 1.7);
    XPutImage(display, window, gc, desktop, 0, 0, 0, 0, unsigned(width), unsigned(height));
    const auto period = std::chrono::microseconds(1'000'000 / kFramesPerSecond);
    auto next = std::chrono::steady_clock::now();
    for (int n = 0;; ++n) {
        XPutImage(display, window, gc, video, n * kStepX % kRepeat, n * kStepY % kRepeat, width / 4,
                  height / 4, unsigned(videoWidth), unsigned(videoHeight));
        XSync(display, False);
        next += period;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "animate") == 0) return animate();
    int width = 0, height = 0;
    if (argc == 3 && std::strcmp(argv[1], "x264-params") == 0 &&
        std::sscanf(argv[2], "%dx%d", &width, &height) == 2) {
        std::printf("%s\n", bench::x264Parameters(bench::sessionSettings(width, height)).c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: %s animate | x264-params WxH\n", argv[0]);
    return 2;
}
