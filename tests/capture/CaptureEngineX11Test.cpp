// Screen and window capture against a real X server (Xvfb, with openbox for windows): solid
// colours reach the frame processor as the right NV12 values, the pointer is drawn in, a
// 1000 x 500 window lands centred in the 1920 x 1080 stream, a window that closes or unmaps
// ends the session with the window selection reset, and a display stream that a stop leaves
// hanging on its server is waited for by the process's exit.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "Bt709Colours.h"
#include "CapturedFrames.h"
#include "DesktopPeers.h"
#include "capture/CaptureEngine.h"
#include "capture/DirectPipelineLinks.h"
#include "capture/H264Encoder.h"
#include "capture/MirroringEngine.h"
#include "capture/PixelBufferScaler.h"
#include "capture/SampleProcessor.h"
#include "capture/X11DisplayList.h"
#include "capture/X11ScreenGrabber.h"
#include "capture/X11WindowGrabber.h"
#include "platform/DetachedWork.h"
#include "platform/Settings.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

namespace {

using capture_test::LastFrameEncoder;
using capture_test::nv12At;
using capture_test::XvfbServer;
using testing_support::ChildProcess;

#define START_XVFB(server, wm)                                                            \
    QString xvfbError;                                                                    \
    auto server = XvfbServer::start(1920, 1080, wm, &xvfbError);                          \
    if (!server) GTEST_SKIP() << "no X server for the test: " << xvfbError.toStdString(); \
    qputenv("DISPLAY", server->display().toUtf8())

// Shows a solid colour in a window of its own, w x h at (x0, y0); none when it cannot start.
std::unique_ptr<ChildProcess> showColour(const XvfbServer& x, const QString& title, int w, int h, int x0,
                                         int y0, const QString& colour)
{
    auto child = std::make_unique<ChildProcess>();
    const QString size = QStringLiteral("%1x%2").arg(w).arg(h);
    if (!child->start(QStringLiteral("display"),
                      {QStringLiteral("-display"), x.display(), QStringLiteral("-title"), title,
                       QStringLiteral("-geometry"), QStringLiteral("%1+%2+%3").arg(size).arg(x0).arg(y0),
                       QStringLiteral("-size"), size, QStringLiteral("xc:") + colour}))
        return nullptr;
    return child;
}

// The X window id of the client window with that title, once it is mapped.
int64_t findWindow(const XvfbServer& x, const QString& title)
{
    // xdotool gives up when a window it looks at vanishes meanwhile (the viewer makes and drops
    // helper windows as it starts): ask again.
    for (int i = 0; i < 200 * testing_support::timeScale(); ++i) {
        const QByteArray out = x.run(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
        const int64_t id = out.split('\n').value(0).trimmed().toLongLong();
        if (id > 0) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// A session's capture side on the engine singleton: a frame processor whose encoder keeps
// frames, a capture engine on the test's X server.
struct Session {
    explicit Session(const QString& display, int64_t windowNumber = -1)
    {
        testing_support::makeTempDir(true);  // the settings live in a home of the test's own
        orv::Settings::standard().setValue(QStringLiteral("videoStreamHeight"), 1080);
        auto engine = MirroringEngine::sharedInstance();
        engine->setCapturedDisplayID(0);
        engine->setCapturedWindowNumber(windowNumber);
        links->setCurrentDeviceCMAF(true);
        SampleProcessor::Options o;
        o.links = links;
        o.rawFrameSize = [](bool) { return FrameSize{1920, 1080}; };
        o.defineTargetStreamResolution = [] {};
        o.isSystemAudioEnabled = [] { return false; };
        o.createMuxer = [](const VideoSettings&, bool, int32_t, int32_t) {};  // the muxer is not under test
        o.encoderFactory = [this](bool, const VideoSettings&) {
            encoder = std::make_shared<LastFrameEncoder>(links);
            return std::static_pointer_cast<H264Encoder>(encoder);
        };
        processor = SampleProcessor::create(o);
        engine->setSampleProcessor(processor);
        capture = CaptureEngine::create(display);
        engine->setCaptureEngine(capture);
        engine->changeCurrentStateTo(MirroringEngine::MirroringEngineStateMirroring);
    }
    ~Session()
    {
        auto engine = MirroringEngine::sharedInstance();
        engine->stopStreamGeneration();
        testing_support::runMainThreadUntilIdle();
        engine->setCapturedWindowNumber(-1);
    }
    // Waits for a delivered frame that `accept` takes.
    std::shared_ptr<const PixelBuffer> waitForFrame(const std::function<bool(const PixelBuffer&)>& accept)
    {
        std::shared_ptr<const PixelBuffer> frame;
        testing_support::runUntil(
            [&] {
                frame = encoder ? encoder->last() : nullptr;
                return frame && accept(*frame);
            },
            20000);
        return frame;
    }

    std::shared_ptr<DirectPipelineLinks> links = std::make_shared<DirectPipelineLinks>();
    std::shared_ptr<LastFrameEncoder> encoder;
    std::shared_ptr<SampleProcessor> processor;
    std::shared_ptr<CaptureEngine> capture;
};

class SolidScreenTest : public ::testing::TestWithParam<capture_test::Bt709Colour> {};

TEST_P(SolidScreenTest, ReachesTheEncoderAsItsNV12Values)
{
    START_XVFB(x, false);
    const auto& c = GetParam();
    // Without a window manager the window covers the screen exactly.
    auto window = showColour(*x, QStringLiteral("solid"), 1920, 1080, 0, 0, capture_test::hexOf(c));
    ASSERT_TRUE(window);
    ASSERT_GT(findWindow(*x, QStringLiteral("solid")), 0);
    // The pointer is drawn in: keep it away from the pixels looked at.
    x->run(QStringLiteral("xdotool"),
           {QStringLiteral("mousemove"), QStringLiteral("1800"), QStringLiteral("100")});
    Session session(x->display());
    ASSERT_EQ(session.capture->startCapture(), CaptureEngine::Started);
    session.processor->setIsDeliveringMediaData(true);
    // The window is mapped before its picture is drawn: wait until the probed points show it.
    auto close = [&](const PixelBuffer& f) {
        for (auto [px, py] : {std::pair{2, 2}, {1917, 1077}, {960, 540}}) {
            const auto p = nv12At(f, px, py);
            if (std::abs(p[0] - c.y) > 2 || std::abs(p[1] - c.u) > 2 || std::abs(p[2] - c.v) > 2)
                return false;
        }
        return true;
    };
    auto frame = session.waitForFrame(close);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 1920);
    for (auto [px, py] : {std::pair{2, 2}, {1917, 1077}, {960, 540}}) {
        const auto p = nv12At(*frame, px, py);
        EXPECT_NEAR(p[0], c.y, 2) << px << "," << py;
        EXPECT_NEAR(p[1], c.u, 2) << px << "," << py;
        EXPECT_NEAR(p[2], c.v, 2) << px << "," << py;
    }
    session.capture->stopCapture();
    EXPECT_FALSE(session.capture->isCapturing());
    EXPECT_GT(session.capture->capturedFrameCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, SolidScreenTest,
                         ::testing::Values(capture_test::kRed, capture_test::kGreen, capture_test::kBlue,
                                           capture_test::kWhite),
                         capture_test::colourName);

constexpr char kHungServerDisplay[] = "ORVANTIDE_TEST_HUNG_SERVER_DISPLAY";
constexpr char kHungServerPid[] = "ORVANTIDE_TEST_HUNG_SERVER_PID";
// The display stream queue's thread name, as Linux keeps it (15 characters).
constexpr char kDisplayStreamThread[] = "OrvantideDispla";

// Whether the display stream's thread waits for an answer of its X server: blocked in a poll of
// one descriptor without a time limit, as Xlib waits for a reply. Its event loop never blocks
// so while it captures, since the next frame's timer is always pending.
bool displayStreamWaitsForItsServer()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != kDisplayStreamThread) continue;
        QFile call(tasks.filePath(tid + QStringLiteral("/syscall")));
        if (!call.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> f = call.readAll().trimmed().split(' ');
        if (f.size() < 4 || f[2] != "0x1") continue;
        // poll(fds, 1, -1), its -1 shown as an int or a long, or ppoll(fds, 1, NULL, ...)
        const bool noTimeLimit = f[3] == "0xffffffff" || f[3] == "0xffffffffffffffff";
        if ((f[0] == "7" && noTimeLimit) || (f[0] == "271" && f[3] == "0x0")) return true;
    }
    return false;
}

// Run as a child by the test below: captures the display, stops its X server (SIGSTOP) so that
// the next grab hangs, and stops the capture, which returns within its limit and leaves the
// stream to end on its own.
TEST(CaptureEngineX11HungServerChild, StopsTheCaptureWhileAGrabHangs)
{
    if (!qEnvironmentVariableIsSet(kHungServerDisplay)) GTEST_SKIP() << "only in the child";
    const QString display = qEnvironmentVariable(kHungServerDisplay);
    const pid_t server = pid_t(qEnvironmentVariableIntValue(kHungServerPid));
    qputenv("DISPLAY", display.toUtf8());
    Session session(display);
    ASSERT_EQ(session.capture->startCapture(), CaptureEngine::Started);
    session.processor->setIsDeliveringMediaData(true);
    ASSERT_TRUE(session.waitForFrame([](const PixelBuffer&) { return true; }));
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    ASSERT_TRUE(testing_support::runUntil(displayStreamWaitsForItsServer, 20000));
    session.capture->stopCapture();
    std::printf("capture stopped\n");
    std::fflush(stdout);
}

// Long enough for an exit that leaves a thread running, in every build.
constexpr int kExitLeftRunningMs = 3000;

// A stop leaves a display stream whose grab hangs to end on a thread of its own; the process's
// exit waits for that end (within a bound) before it tears down Xlib and the rest under it.
TEST(CaptureEngineX11Test, TheExitWaitsForADisplayStreamItsStopLeftEnding)
{
    START_XVFB(x, false);
    struct Resume {
        pid_t server;
        ~Resume() { ::kill(server, SIGCONT); }  // the server ends with the test, not stopped
    } resume{x->pid()};
    ChildProcess child;
    ASSERT_TRUE(child.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("exec env \"$@\" 2>&1"), QStringLiteral("sh"),
         QStringLiteral("%1=%2").arg(QLatin1String(kHungServerDisplay), x->display()),
         QStringLiteral("%1=%2").arg(QLatin1String(kHungServerPid)).arg(x->pid()),
         QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=CaptureEngineX11HungServerChild.StopsTheCaptureWhileAGrabHangs")}));
    QByteArray output;
    for (;;) {
        const auto line = child.readLine(60000);
        ASSERT_TRUE(line) << "the child ended or hung before its stop returned:\n" << output.toStdString();
        output += *line + '\n';
        if (*line == "capture stopped") break;
    }
    // Its exit is under way now; the X server still hangs, so the stream cannot have ended. An
    // exit that does not wait for it takes well under this (ThreadSanitizer's pause at exit,
    // one second, included); one that waits takes the whole bound of its wait.
    // The span stays below the program's own bound in every build: waitForFinished scales its
    // time-out for the build, so it is given the span unscaled.
    static_assert(kExitLeftRunningMs < orv::DetachedWork::kExitWaitMs);
    EXPECT_FALSE(child.waitForFinished(kExitLeftRunningMs / testing_support::timeScale()))
        << "the process exited while its display stream was still ending:\n"
        << output.toStdString();
    ::kill(x->pid(), SIGCONT);
    output += child.readAll(60000);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("the display stream did not stop within")) << output.toStdString();
    EXPECT_FALSE(output.contains("left running at exit")) << output.toStdString();
}

TEST(CaptureEngineX11Test, PointerIsDrawnIn)
{
    START_XVFB(x, false);
    auto window = showColour(*x, QStringLiteral("black"), 1920, 1080, 0, 0, QStringLiteral("black"));
    ASSERT_TRUE(window);
    ASSERT_GT(findWindow(*x, QStringLiteral("black")), 0);
    x->run(QStringLiteral("xdotool"),
           {QStringLiteral("mousemove"), QStringLiteral("700"), QStringLiteral("400")});
    const auto display = X11DisplayList::find(0, x->display());
    ASSERT_TRUE(display);
    auto grabber = X11ScreenGrabber::create(*display, x->display());
    ASSERT_TRUE(grabber);
    auto countLit = [](const PixelBuffer& p, int x0, int y0, int w, int h) {
        int lit = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const uint8_t* px = p.planeData(0) + size_t(y) * p.bytesPerRow(0) + size_t(x) * 4;
                if (px[0] > 64 || px[1] > 64 || px[2] > 64) ++lit;
            }
        return lit;
    };
    // The window is mapped before its picture is drawn: wait for the black far from the pointer.
    std::shared_ptr<PixelBuffer> picture;
    for (int i = 0; i < 200 * testing_support::timeScale(); ++i) {
        picture = grabber->grab();
        if (picture && countLit(*picture, 100, 100, 64, 64) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(picture);
    // The pointer's image lies within a few dozen pixels of its hot spot; far away all is black.
    EXPECT_GT(countLit(*picture, 700 - 32, 400 - 32, 64, 64), 10);
    EXPECT_EQ(countLit(*picture, 100, 100, 64, 64), 0);
}

TEST(CaptureEngineX11Test, DisplayListReportsTheScreen)
{
    START_XVFB(x, false);
    const auto list = X11DisplayList::activeDisplays(x->display());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].width, 1920);
    EXPECT_EQ(list[0].height, 1080);
    EXPECT_TRUE(CaptureEngine::isScreenRecordingAllowed(x->display()));
}

// A user's display can go away under a running capture (the session ends, the server
// restarts): Xlib's default then ends the whole process. The capture's connections fail instead.
TEST(CaptureEngineX11Test, ALostXServerFailsTheCaptureInsteadOfEndingTheProcess)
{
    START_XVFB(x, false);
    const QString name = x->display();
    const auto display = X11DisplayList::find(0, name);
    ASSERT_TRUE(display);
    auto screen = X11ScreenGrabber::create(*display, name);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->grab());
    auto window = X11WindowGrabber::create(1, name);  // no such window: its grabs fail anyway
    ASSERT_TRUE(window);
    x.reset();  // the server ends under both open connections
    EXPECT_EQ(screen->grab(), nullptr);
    EXPECT_EQ(screen->grab(), nullptr) << "the connection stays failed";
    EXPECT_EQ(window->grab(), nullptr);
    screen.reset();  // closing a broken connection is quiet as well
    window.reset();
    EXPECT_TRUE(X11DisplayList::activeDisplays(name).empty());
}

TEST(CaptureEngineX11Test, WindowLandsCentredOnBlack)
{
    START_XVFB(x, true);
    auto window =
        showColour(*x, QStringLiteral("green window"), 1000, 500, 30, 40, QStringLiteral("#00ff00"));
    ASSERT_TRUE(window);
    const int64_t id = findWindow(*x, QStringLiteral("green window"));
    ASSERT_GT(id, 0);
    Session session(x->display(), id);
    ASSERT_EQ(session.capture->startCapture(), CaptureEngine::Started);  // starts no display stream
    // The window is mapped before its picture is drawn: wait for the green.
    std::shared_ptr<PixelBuffer> frame;
    for (int i = 0; i < 200 * testing_support::timeScale(); ++i) {
        frame = session.capture->currentWindowScreenshotInYUV(true);
        if (frame && std::abs(nv12At(*frame, 960, 540)[0] - 182) <= 2 &&
            std::abs(nv12At(*frame, 1459, 789)[0] - 182) <= 2 &&
            std::abs(nv12At(*frame, 460, 290)[0] - 182) <= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width(), 1920);
    ASSERT_EQ(frame->height(), 1080);
    // Drawn at its own size from (460, 290); black around it.
    const std::array<uint8_t, 3> green{182, 30, 12};
    const std::array<uint8_t, 3> black{0, 128, 128};
    struct Probe {
        int x, y;
        std::array<uint8_t, 3> want;
    };
    for (const Probe& p :
         {Probe{460, 290, green}, Probe{1459, 789, green}, Probe{960, 540, green}, Probe{456, 540, black},
          Probe{1464, 540, black}, Probe{960, 286, black}, Probe{960, 794, black}, Probe{10, 10, black}}) {
        const auto got = nv12At(*frame, p.x, p.y);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], p.want[i], 2) << p.x << "," << p.y << " plane " << i;
    }
    // "fillTvScreen" enlarges it to 1920 x 960 from (0, 60).
    orv::Settings::standard().setValue(QStringLiteral("fillTvScreen"), true);
    frame = session.capture->currentWindowScreenshotInYUV(true);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(nv12At(*frame, 2, 62)[0], 182, 2);
    EXPECT_NEAR(nv12At(*frame, 2, 56)[0], 0, 2);
    EXPECT_NEAR(nv12At(*frame, 1917, 1018)[0], 182, 2);
}

struct LossCase {
    const char* name;
    bool close;  // else unmap
};
void PrintTo(const LossCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowLossTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(WindowLossTest, EndsTheSessionAndResetsTheWindow)
{
    START_XVFB(x, true);
    auto window = showColour(*x, QStringLiteral("doomed"), 400, 300, 0, 0, QStringLiteral("red"));
    ASSERT_TRUE(window);
    const int64_t id = findWindow(*x, QStringLiteral("doomed"));
    ASSERT_GT(id, 0);
    Session session(x->display(), id);
    ASSERT_EQ(session.capture->startCapture(), CaptureEngine::Started);
    ASSERT_TRUE(session.capture->currentWindowScreenshotInYUV(true));
    if (GetParam().close)
        window->terminate();
    else
        x->run(QStringLiteral("xdotool"),
               {QStringLiteral("windowunmap"), QStringLiteral("--sync"), QString::number(id)});
    auto engine = MirroringEngine::sharedInstance();
    bool gone = false;
    // The picture fails once the server has handled the close.
    for (int i = 0; i < 200 * testing_support::timeScale() && !gone; ++i) {
        gone = !session.capture->currentWindowScreenshotInYUV(true);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(gone);
    EXPECT_EQ(engine->capturedWindowNumber(), id);  // the session stops on the main thread
    // The stop waits up to 6 s for the device to report Stopped before it tears down.
    ASSERT_TRUE(testing_support::runUntil([&] { return engine->capturedWindowNumber() == -1; }, 15000));
    EXPECT_EQ(engine->currentState(), MirroringEngine::MirroringEngineStateIdle);
    EXPECT_FALSE(engine->captureEngine());
    EXPECT_FALSE(engine->sampleProcessor());
    EXPECT_FALSE(session.capture->isCapturing());
}

INSTANTIATE_TEST_SUITE_P(Table, WindowLossTest,
                         ::testing::Values(LossCase{"Closed", true}, LossCase{"Unmapped", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
