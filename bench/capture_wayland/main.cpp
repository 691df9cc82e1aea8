// bench_capture_wayland: the display stream's own work in a Wayland session, paced at 30
// frames per second: the desktop portal's screen cast received as a PipeWire stream (each
// picture copied out of the compositor's buffer), converted to full-range NV12 at the cast's
// size. Reports CPU milliseconds per frame (user + system of this process; the compositor's
// own work is in its process, as it is for GStreamer's pipewiresrc). Then prints the cast's
// node ("node N") and keeps the cast running until its standard input closes, so the run
// script can measure another consumer on the same node.
//
//   bench_capture_wayland --frames N
#include <QCommandLineParser>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "ProcessCpu.h"
#include "capture/PipeWireScreenGrabber.h"
#include "capture/PixelBuffer.h"
#include "capture/PixelBufferScaler.h"
#include "capture/ScreenCastSource.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("frames"), QStringLiteral("frames to capture"), QStringLiteral("n"),
                      QStringLiteral("300")});
    parser.process(app);
    const int frames = parser.value(QStringLiteral("frames")).toInt();

    auto cast = ScreenCastSource::shared().open({});
    if (cast.outcome != ScreenCastPortal::Outcome::Started) {
        std::fprintf(stderr, "no screen cast: %s\n", qPrintable(cast.error));
        return 1;
    }
    auto grabber = PipeWireScreenGrabber::create(cast.pipewireFd, cast.nodeId, {});
    if (!grabber || !grabber->waitForFirstPicture(5000)) return 1;
    const int w = grabber->width(), h = grabber->height();
    PixelBufferScaler scaler;
    auto frame = PixelBuffer::create(PixelBuffer::Format::NV12, w, h);
    const PixelRect whole{0, 0, w, h};
    while (!grabber->grab()) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const auto grabOne = [&] {
        auto picture = grabber->grab();
        return picture && scaler.draw(*picture, *frame, whole);
    };
    bench::pacedAt30fps(30, grabOne);  // warm-up, not counted
    const uint64_t receivedStart = grabber->receivedFrameCount();
    const bench::PacedRun run = bench::pacedAt30fps(frames, grabOne);
    const uint64_t received = grabber->receivedFrameCount() - receivedStart;
    std::printf(
        "ours   : %d of %d frames %dx%d, CPU %.2f ms/frame, busy %.2f ms/frame, %.1f fps "
        "(%llu pictures from the compositor)\n",
        run.made, frames, w, h, run.cpuMs, run.busyMs, run.fps, static_cast<unsigned long long>(received));
    std::printf("node %u\n", cast.nodeId);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    grabber.reset();
    ScreenCastSource::shared().close();
    return run.made == frames ? 0 : 1;
}
