// bench_capture: the display stream's own work on a real X server, paced at 30 frames per
// second: the display grabbed through shared memory with the pointer drawn in, converted to
// full-range NV12 at the display's size, or scaled into a stream frame of another size as a
// mirroring session does. Reports CPU milliseconds per frame (user + system of this process;
// the X server's own copy is in its process, as it is for ffmpeg's x11grab).
//
//   bench_capture --display :N --frames N [--size WxH]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ProcessCpu.h"
#include "capture/PixelBuffer.h"
#include "capture/PixelBufferScaler.h"
#include "capture/X11DisplayList.h"
#include "capture/X11ScreenGrabber.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("display"), QStringLiteral("X display"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("frames"), QStringLiteral("frames to capture"), QStringLiteral("n"),
                      QStringLiteral("300")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("stream frame size (default: the display's)"),
                      QStringLiteral("WxH")});
    parser.process(app);
    const QString displayName = parser.value(QStringLiteral("display"));
    const int frames = parser.value(QStringLiteral("frames")).toInt();

    const auto display = X11DisplayList::find(0, displayName);
    if (!display) {
        std::fprintf(stderr, "no display %s\n", qPrintable(displayName));
        return 1;
    }
    auto grabber = X11ScreenGrabber::create(*display, displayName);
    if (!grabber) return 1;
    PixelBufferScaler scaler;
    int width = display->width, height = display->height;
    if (parser.isSet(QStringLiteral("size"))) {
        const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
        if (size.size() != 2 || size[0].toInt() <= 0 || size[1].toInt() <= 0) {
            std::fprintf(stderr, "--size wants WxH\n");
            return 2;
        }
        width = size[0].toInt();
        height = size[1].toInt();
    }
    auto frame = PixelBuffer::create(PixelBuffer::Format::NV12, width, height);
    const PixelRect whole = PixelBufferScaler::fitRect(display->width, display->height, width, height, true);

    const bench::PacedRun run = bench::pacedAt30fps(frames, [&] {
        auto picture = grabber->grab();
        return picture && scaler.draw(*picture, *frame, whole);
    });
    std::printf(
        "ours   : %d of %d frames %dx%d -> %dx%d NV12, CPU %.2f ms/frame, busy %.2f ms/frame, %.1f fps (shm "
        "%s)\n",
        run.made, frames, display->width, display->height, width, height, run.cpuMs, run.busyMs, run.fps,
        grabber->usesSharedMemory() ? "yes" : "no");
    return run.made == frames ? 0 : 1;
}
