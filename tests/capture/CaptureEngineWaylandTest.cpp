// Screen and window capture of a Wayland session against a real compositor and a real
// PipeWire stream: GNOME's compositor headless (tests/support/private-wayland.sh), the tests'
// own desktop portal in front of its screen cast, GTK windows of one colour. The colours
// reach the frame processor as their NV12 values, a chosen window is fitted into the stream,
// the choice is restored without asking, DMA-BUF casts are read where their layout allows,
// and a portal that refuses, a cancelled picker, a cast that the compositor ends or one that
// cannot be read give the screen-capture error instead of a black stream.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Bt709Colours.h"
#include "CapturedFrames.h"
#include "DesktopPeers.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "capture/CaptureEngine.h"
#include "capture/DesktopScreenCastPortal.h"
#include "capture/DirectPipelineLinks.h"
#include "capture/H264Encoder.h"
#include "capture/MirroringEngine.h"
#include "capture/SampleProcessor.h"
#include "capture/ScreenCastSource.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

namespace {

using capture_test::LastFrameEncoder;
using capture_test::nv12At;
using testing_support::ChildProcess;

// The rig of tests/support/private-wayland.sh, its environment taken over by this process.
class WaylandRig {
public:
    // None with `missing` set when a tool of the rig is not installed; none with `error` when
    // the rig did not come up.
    static std::unique_ptr<WaylandRig> start(bool* missing, QString* error)
    {
        auto rig = std::unique_ptr<WaylandRig>(new WaylandRig);
        const QString script =
            testing_support::sourceDir() + QStringLiteral("/tests/support/private-wayland.sh");
        if (!rig->rig_.start(QStringLiteral("bash"), {script})) {
            *error = QStringLiteral("cannot run the rig");
            return nullptr;
        }
        // Longer than any wait of the rig (a minute for each daemon, two for the compositor,
        // scaled alike): a rig that does not come up ends first, saying why.
        while (auto line = rig->rig_.readLine(240000)) {
            if (line->startsWith("missing: ")) {
                *missing = true;
                *error = QString::fromUtf8(*line);
                return nullptr;
            }
            if (*line == "ready") {
                rig->takeOver("DISPLAY", std::nullopt);
                return rig;
            }
            const int eq = line->indexOf('=');
            if (eq > 0) rig->takeOver(line->left(eq), line->mid(eq + 1));
        }
        *error = QStringLiteral("the rig did not come up (its logs are on standard error)");
        return nullptr;
    }
    // The environment goes back to what it was, so that later tests of this process do not
    // talk to the rig's bus and sound server once they are gone.
    ~WaylandRig()
    {
        // The rig ends its daemons once its input closes; ended before that, it would leave
        // them running, and the next test's portal would find this rig's bus still there.
        rig_.closeInput();
        rig_.waitForFinished(20000);
        for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }

    // Calls a method of the test portal's control interface; its printed answer.
    QByteArray control(const QString& method, const QStringList& args = {}) const
    {
        QStringList call{
            QStringLiteral("call"),          QStringLiteral("--session"),
            QStringLiteral("--dest"),        QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("--object-path"), QStringLiteral("/org/orvantide/TestPortal"),
            QStringLiteral("--method"),      QStringLiteral("org.orvantide.TestPortal.") + method};
        const auto result = ChildProcess::run(QStringLiteral("gdbus"), call + args);
        EXPECT_EQ(result.exitCode, 0) << method.toStdString() << ": " << result.err.toStdString();
        return result.out;
    }
    // The options of the last SelectSources the portal saw.
    QJsonObject lastSelect() const
    {
        QByteArray out = control(QStringLiteral("LastSelect")).trimmed();
        // gdbus prints ('{"types": 3, ...}',)
        out = out.mid(out.indexOf('{'), out.lastIndexOf('}') - out.indexOf('{') + 1);
        return QJsonDocument::fromJson(out).object();
    }

    // A window of one colour (fullscreen without a size), once it is on screen.
    std::unique_ptr<ChildProcess> showColour(const QString& colour, const QString& size = {})
    {
        auto child = std::make_unique<ChildProcess>();
        QStringList args{
            testing_support::sourceDir() + QStringLiteral("/tests/support/wayland-colour-window.py"), colour};
        if (!size.isEmpty()) args << size;
        takeOver("GDK_BACKEND", QByteArray("wayland"));
        if (!child->start(QStringLiteral("/usr/bin/python3"), args)) return nullptr;
        if (child->readLine(30000) != QByteArray("shown")) return nullptr;
        return child;
    }

private:
    WaylandRig() = default;

    // Sets (or with no value unsets) a variable, remembering its first value for the end.
    void takeOver(const QByteArray& name, const std::optional<QByteArray>& value)
    {
        if (std::none_of(saved_.cbegin(), saved_.cend(), [&](const auto& s) { return s.first == name; }))
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name.constData())
                                          ? std::optional<QByteArray>(qgetenv(name.constData()))
                                          : std::nullopt);
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }

    ChildProcess rig_;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

#define START_RIG(rig)                                              \
    bool rigMissing = false;                                        \
    QString rigError;                                               \
    auto rig = WaylandRig::start(&rigMissing, &rigError);           \
    if (!rig && rigMissing) GTEST_SKIP() << rigError.toStdString(); \
    ASSERT_TRUE(rig) << rigError.toStdString()

bool near(const std::array<uint8_t, 3>& p, int y, int u, int v)
{
    return std::abs(p[0] - y) <= 2 && std::abs(p[1] - u) <= 2 && std::abs(p[2] - v) <= 2;
}

// A session's capture side on the engine singleton, capturing the session's desktop through
// the portal; it records the errors the session engine posts.
struct Session {
    Session()
    {
        // The cast's first picture, waited for by the program, comes later in a slower build.
        CaptureEngine::setCastPictureWaitMs(testing_support::scaledMs(CaptureEngine::kCastPictureWaitMs));
        testing_support::makeTempDir(true);  // the settings (and the restore token) of the test's own
        orv::Settings::standard().setValue(QStringLiteral("videoStreamHeight"), 1080);
        auto engine = MirroringEngine::sharedInstance();
        engine->setCapturedDisplayID(0);
        engine->setCapturedWindowNumber(-1);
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
        capture = CaptureEngine::create();
        engine->setCaptureEngine(capture);
        engine->changeCurrentStateTo(MirroringEngine::MirroringEngineStateMirroring);
        orv::NotificationCenter::defaultCenter().addObserver(
            this, MirroringEngineErrorNotification, [this](const orv::Notification& n) {
                std::lock_guard lock(mutex);
                errors.push_back(n.userInfo.value(QStringLiteral("ErrorCode")).toInt());
            });
    }
    ~Session()
    {
        orv::NotificationCenter::defaultCenter().removeObserver(this);
        MirroringEngine::sharedInstance()->stopStreamGeneration();
        testing_support::runMainThreadUntilIdle();
        ScreenCastSource::shared().reset();
        CaptureEngine::setCastPictureWaitMs(CaptureEngine::kCastPictureWaitMs);
    }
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
    std::vector<int> postedErrors()
    {
        std::lock_guard lock(mutex);
        return errors;
    }

    std::shared_ptr<DirectPipelineLinks> links = std::make_shared<DirectPipelineLinks>();
    std::shared_ptr<LastFrameEncoder> encoder;
    std::shared_ptr<SampleProcessor> processor;
    std::shared_ptr<CaptureEngine> capture;
    std::mutex mutex;
    std::vector<int> errors;
};

class WaylandSolidScreenTest : public ::testing::TestWithParam<capture_test::Bt709Colour> {};

TEST_P(WaylandSolidScreenTest, ReachesTheEncoderAsItsNV12Values)
{
    START_RIG(rig);
    const auto& c = GetParam();
    auto window = rig->showColour(capture_test::hexOf(c));
    ASSERT_TRUE(window);
    Session session;
    ASSERT_EQ(session.capture->startCapture(), CaptureEngine::Started);
    session.processor->setIsDeliveringMediaData(true);
    auto solid = [&](const PixelBuffer& f) {
        for (auto [px, py] :
             {std::pair{2, 2}, {f.width() - 3, f.height() - 3}, {f.width() / 2, f.height() / 2}})
            if (!near(nv12At(f, px, py), c.y, c.u, c.v)) return false;
        return true;
    };
    auto frame = session.waitForFrame(solid);
    ASSERT_TRUE(frame && solid(*frame)) << "no frame of the colour arrived";
    EXPECT_EQ(frame->height(), 1080);
    EXPECT_EQ(frame->width(), 1920);  // the 1280 x 720 monitor scaled to the stream
    // The portal was asked for a monitor or a window, the pointer drawn in, the choice kept.
    const QJsonObject select = rig->lastSelect();
    EXPECT_EQ(select.value(QStringLiteral("types")).toInt(), 3);
    EXPECT_EQ(select.value(QStringLiteral("cursor_mode")).toInt(), 2);
    EXPECT_EQ(select.value(QStringLiteral("persist_mode")).toInt(), 2);
    session.capture->stopCapture();
    EXPECT_FALSE(session.capture->isCapturing());
    EXPECT_GT(session.capture->capturedFrameCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, WaylandSolidScreenTest,
                         ::testing::Values(capture_test::kRed, capture_test::kGreen, capture_test::kBlue,
                                           capture_test::kWhite),
                         capture_test::colourName);

// A cast sends a picture only when the screen changes: each change must reach the encoder,
// and the stream must go on with the last picture in between.
TEST(CaptureEngineWaylandTest, AChangingWindowReachesTheEncoderAndTheChoiceIsRestored)
{
    START_RIG(rig);
    auto window = rig->showColour(QStringLiteral("#ff0000"));
    ASSERT_TRUE(window);
    Session session;
    ASSERT_EQ(session.capture->startCapture(), CaptureEngine::Started);
    session.processor->setIsDeliveringMediaData(true);
    auto centre = [](const PixelBuffer& f) { return nv12At(f, f.width() / 2, f.height() / 2); };
    ASSERT_TRUE(session.waitForFrame([&](const PixelBuffer& f) { return near(centre(f), 54, 99, 255); }));
    for (const char* next : {"#0000ff", "#00ff00"}) {
        ASSERT_TRUE(window->writeInput(QByteArray(next) + '\n'));
        const bool blue = QByteArray(next) == "#0000ff";
        auto frame = session.waitForFrame([&](const PixelBuffer& f) {
            return blue ? near(centre(f), 18, 255, 116) : near(centre(f), 182, 30, 12);
        });
        ASSERT_TRUE(frame) << next;
        EXPECT_TRUE(blue ? near(centre(*frame), 18, 255, 116) : near(centre(*frame), 182, 30, 12)) << next;
    }
    // The restore token came back from the portal and was kept: the next session hands it over,
    // so the user is not asked again.
    const QString token =
        orv::Settings::standard().stringValue(QString::fromLatin1(ScreenCastSource::kRestoreTokenKey));
    EXPECT_EQ(token, QStringLiteral("orvantide-test-token-1"));
    session.capture->stopScreenCapture();
    ASSERT_TRUE(session.capture->startScreenCapture());
    EXPECT_EQ(rig->lastSelect().value(QStringLiteral("restore_token")).toString(), token);
    EXPECT_EQ(orv::Settings::standard().stringValue(QString::fromLatin1(ScreenCastSource::kRestoreTokenKey)),
              QStringLiteral("orvantide-test-token-2"));
}

// A window chosen in the picker is cast on its own: a 400 x 300 window is fitted into the
// 16:9 stream with its ratio kept (black left and right; the compositor sends the window's
// area of a larger picture as its crop), and the chosen source is named.
TEST(CaptureEngineWaylandTest, AChosenWindowIsFittedIntoTheStream)
{
    START_RIG(rig);
    auto window = rig->showColour(QStringLiteral("#0000ff"), QStringLiteral("400x300"));
    ASSERT_TRUE(window);
    Session session;
    rig->control(QStringLiteral("SetNextStart"), {QStringLiteral("window")});
    const auto chosen = ScreenCastSource::shared().choose();
    ASSERT_EQ(chosen.outcome, ScreenCastPortal::Outcome::Started) << chosen.error.toStdString();
    // Named by its kind and the size the portal reports (GNOME reports the cast's full area).
    EXPECT_TRUE(ScreenCastSource::shared().chosenSourceName().startsWith(QStringLiteral("Window (")))
        << ScreenCastSource::shared().chosenSourceName().toStdString();
    ASSERT_EQ(session.capture->startCapture(), CaptureEngine::Started);
    session.processor->setIsDeliveringMediaData(true);
    // 400 x 300 in 1920 x 1080: 1440 x 1080 from x = 240.
    auto fitted = [](const PixelBuffer& f) {
        return near(nv12At(f, 960, 540), 18, 255, 116) && near(nv12At(f, 250, 10), 18, 255, 116) &&
               near(nv12At(f, 1670, 1070), 18, 255, 116) && nv12At(f, 100, 540)[0] < 20 &&
               nv12At(f, 1820, 540)[0] < 20;
    };
    auto frame = session.waitForFrame(fitted);
    ASSERT_TRUE(frame && fitted(*frame)) << "centre Y " << int(frame ? nv12At(*frame, 960, 540)[0] : -1)
                                         << ", left Y " << int(frame ? nv12At(*frame, 100, 540)[0] : -1);
}

struct PointerCase {
    const char* name;
    uint32_t offeredModes;  // the cursor modes the portal offers
    int chosenMode;         // the one the capture must ask for
};

class WaylandPointerTest : public ::testing::TestWithParam<PointerCase> {};

// The pointer is in the stream, and follows its moves: drawn in by the compositor, or sent as
// metadata and drawn in by us (then a move alone comes without a new picture).
TEST_P(WaylandPointerTest, IsDrawnInAndFollowsItsMoves)
{
    START_RIG(rig);
    auto window = rig->showColour(QStringLiteral("#000000"));
    ASSERT_TRUE(window);
    Session session;
    rig->control(QStringLiteral("SetCursorModes"), {QString::number(GetParam().offeredModes)});
    rig->control(QStringLiteral("SetNextStart"), {QStringLiteral("monitor-pointer")});
    ASSERT_EQ(session.capture->startCapture(), CaptureEngine::Started);
    EXPECT_EQ(rig->lastSelect().value(QStringLiteral("cursor_mode")).toInt(), GetParam().chosenMode);
    session.processor->setIsDeliveringMediaData(true);
    // Lit luma pixels where the pointer's image would lie: right of and below its hot spot, in
    // the stream's coordinates (the 1280 x 720 monitor is scaled by 1.5).
    auto litAt = [](const PixelBuffer& f, int x, int y) {
        int lit = 0;
        for (int py = int(y * 1.5) - 4; py < int(y * 1.5) + 48; ++py)
            for (int px = int(x * 1.5) - 4; px < int(x * 1.5) + 48; ++px)
                if (f.planeData(0)[size_t(py) * f.bytesPerRow(0) + px] > 64) ++lit;
        return lit;
    };
    rig->control(QStringLiteral("MovePointer"), {QStringLiteral("300"), QStringLiteral("200")});
    auto frame = session.waitForFrame([&](const PixelBuffer& f) { return litAt(f, 300, 200) > 10; });
    ASSERT_TRUE(frame && litAt(*frame, 300, 200) > 10) << "the pointer did not show";
    EXPECT_EQ(litAt(*frame, 900, 500), 0);
    rig->control(QStringLiteral("MovePointer"), {QStringLiteral("900"), QStringLiteral("500")});
    frame = session.waitForFrame([&](const PixelBuffer& f) { return litAt(f, 900, 500) > 10; });
    ASSERT_TRUE(frame && litAt(*frame, 900, 500) > 10) << "the pointer did not move";
    EXPECT_EQ(litAt(*frame, 300, 200), 0) << "the pointer stayed at its old place";
}

INSTANTIATE_TEST_SUITE_P(Table, WaylandPointerTest,
                         ::testing::Values(PointerCase{"Embedded", 3, 2}, PointerCase{"Metadata", 5, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    const char* portalAnswer;  // the test portal's next Start, or "vanish": no portal at all
};

class WaylandRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// No picture can be had: the capture fails (the session engine then reports error 106), and
// the X server that a Wayland session also runs is not used instead, though it would answer.
TEST_P(WaylandRefusalTest, FailsTheScreenCaptureInsteadOfStreamingBlack)
{
    START_RIG(rig);
    QString xvfbError;
    auto x = capture_test::XvfbServer::start(1280, 720, false, &xvfbError);
    ASSERT_TRUE(x) << xvfbError.toStdString();
    qputenv("DISPLAY", x->display().toUtf8());
    Session session;
    if (QByteArray(GetParam().portalAnswer) == "vanish")
        rig->control(QStringLiteral("Quit"));
    else
        rig->control(QStringLiteral("SetNextStart"), {QLatin1String(GetParam().portalAnswer)});
    EXPECT_EQ(session.capture->startCapture(), CaptureEngine::ScreenCaptureFailed);
    EXPECT_FALSE(session.capture->isCapturing());
    EXPECT_EQ(session.capture->capturedFrameCount(), 0u);
    EXPECT_TRUE(ScreenCastSource::shared().chosenSourceName().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, WaylandRefusalTest,
                         ::testing::Values(RefusalCase{"PickerCancelled", "cancel"},
                                           RefusalCase{"PortalRefuses", "refuse"},
                                           RefusalCase{"NoPortal", "vanish"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OwnSourceCase {
    const char* name;
    QStringList options;  // of the source: how it offers its buffers
    bool readable;        // its picture reaches the encoder, or the capture fails as unreadable
};

class WaylandOwnSourceTest : public ::testing::TestWithParam<OwnSourceCase> {};

// A cast of the tests' own PipeWire source instead of the compositor's. Offering shared
// memory, or DMA-BUF buffers in a linear layout (a GPU's usual offer, read like shared memory
// when their layout is linear), its picture reaches the encoder; so does the picture of a still
// screen, sent only when the stream starts, when the first start's picture is lost on its way
// (the stream is started again for it). DMA-BUF buffers in a GPU's
// tiled layout cannot be read: the capture fails at once with the screen-capture error, and
// says so (the user did share; the desktop's prompt is not to blame), instead of waiting for
// a picture that never comes.
TEST_P(WaylandOwnSourceTest, ReadsWhatItCanAndNamesWhatItCannot)
{
    START_RIG(rig);
    ChildProcess source;
    const QStringList args =
        GetParam().options + QStringList{QStringLiteral("640x360"), QStringLiteral("00ff00")};
    ASSERT_TRUE(source.start(QStringLiteral(ORVANTIDE_BINARY_DIR "/tests/pipewire-video-source"), args));
    const auto line = source.readLine(20000);
    ASSERT_TRUE(line && line->startsWith("node ")) << (line ? line->toStdString() : "no answer");
    rig->control(QStringLiteral("SetNextStart"), {QStringLiteral("node:") + QString::fromUtf8(line->mid(5))});
    Session session;
    testing_support::LogCapture log;
    if (GetParam().readable) {
        ASSERT_EQ(session.capture->startCapture(), CaptureEngine::Started);
        session.processor->setIsDeliveringMediaData(true);
        const auto& green = capture_test::kGreen;
        EXPECT_TRUE(session.waitForFrame(
            [&](const PixelBuffer& f) { return near(nv12At(f, 960, 540), green.y, green.u, green.v); }));
        EXPECT_FALSE(ScreenCastSource::shared().lastCastUnreadable());
    } else {
        EXPECT_EQ(session.capture->startCapture(), CaptureEngine::ScreenCaptureFailed);
        EXPECT_FALSE(session.capture->isCapturing());
        EXPECT_EQ(session.capture->capturedFrameCount(), 0u);
        EXPECT_TRUE(ScreenCastSource::shared().lastCastUnreadable());
        const QByteArray text = log.text();
        EXPECT_TRUE(text.contains("the desktop shares the screen in a form this program cannot read here"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("0x100000000000001")) << "the layout is named";
        EXPECT_FALSE(text.contains("no buffer came")) << "the cause was told apart, not waited out";
        EXPECT_FALSE(text.contains("Screen Recording permission")) << text.toStdString();
    }
    source.closeInput();
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaylandOwnSourceTest,
    ::testing::Values(OwnSourceCase{"SharedMemory", {}, true},
                      OwnSourceCase{"StillScreenFirstPictureLost", {QStringLiteral("--still")}, true},
                      OwnSourceCase{"DmaBufWithoutModifier", {QStringLiteral("--dmabuf-only")}, true},
                      OwnSourceCase{"DmaBufLinear",
                                    {QStringLiteral("--dmabuf-only"), QStringLiteral("--modifier"),
                                     QStringLiteral("0")},
                                    true},
                      // Intel's X tiling.
                      OwnSourceCase{"DmaBufTiled",
                                    {QStringLiteral("--dmabuf-only"), QStringLiteral("--modifier"),
                                     QStringLiteral("0x0100000000000001")},
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// The user has not chosen yet when mirroring is stopped: the wait for the desktop's prompt
// ends at once, and the prompt closes (its request and session are closed on the portal).
TEST(CaptureEngineWaylandTest, StoppingTheWaitForThePromptClosesIt)
{
    START_RIG(rig);
    testing_support::makeTempDir(true);
    rig->control(QStringLiteral("SetNextStart"), {QStringLiteral("wait")});
    auto answer = std::async(std::launch::async, [] { return ScreenCastSource::shared().prepare(); });
    auto pickerOpen = [&] { return rig->control(QStringLiteral("PickerOpen")).contains("true"); };
    ASSERT_TRUE(testing_support::runUntil(pickerOpen, 20000));
    ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "the prompt is open: the wait goes on";
    ScreenCastSource::shared().cancel();
    ASSERT_EQ(answer.wait_for(testing_support::scaled(std::chrono::seconds(5))), std::future_status::ready);
    EXPECT_EQ(answer.get().outcome, ScreenCastPortal::Outcome::Cancelled);
    EXPECT_FALSE(pickerOpen());
    EXPECT_TRUE(ScreenCastSource::shared().chosenSourceName().isEmpty());
    ScreenCastSource::shared().reset();
}

// A stop that comes before the wait for the prompt began (the waiting thread has not asked the
// portal yet) ends that wait all the same: it returns at once and the prompt never opens, also
// when the stop reaches the portal's start() before it began. A later wait is not stopped.
TEST(CaptureEngineWaylandTest, AStopBeforeTheWaitBeganEndsItButNoLaterOne)
{
    START_RIG(rig);
    testing_support::makeTempDir(true);
    // A wait that does not end at once is stopped after the check, so that the test goes on.
    const auto outcomeAtOnce = [](std::future<ScreenCastPortal::Result> wait,
                                  const std::function<void()>& stop) {
        const bool atOnce =
            wait.wait_for(testing_support::scaled(std::chrono::seconds(5))) == std::future_status::ready;
        if (!atOnce) stop();
        EXPECT_TRUE(atOnce) << "the wait goes on: the prompt opened";
        return wait.get().outcome;
    };
    auto& source = ScreenCastSource::shared();
    rig->control(QStringLiteral("SetNextStart"), {QStringLiteral("wait")});
    const uint64_t announced = source.announceWait();
    source.cancel();
    EXPECT_EQ(outcomeAtOnce(std::async(std::launch::async, [&] { return source.prepare(announced); }),
                            [&] { source.cancel(); }),
              ScreenCastPortal::Outcome::Cancelled);

    DesktopScreenCastPortal portal;
    ScreenCastPortal::Request request;
    request.cancelled = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(outcomeAtOnce(std::async(std::launch::async, [&] { return portal.start(request); }),
                            [&] { portal.cancel(); }),
              ScreenCastPortal::Outcome::Cancelled);
    EXPECT_TRUE(rig->control(QStringLiteral("PickerOpen")).contains("false"));
    EXPECT_TRUE(rig->control(QStringLiteral("OpenSessions")).contains("uint32 0"));

    rig->control(QStringLiteral("SetNextStart"), {QStringLiteral("node:1")});
    const auto shared = source.prepare();
    EXPECT_EQ(shared.outcome, ScreenCastPortal::Outcome::Started) << shared.error.toStdString();
    source.reset();
}

struct EndCase {
    const char* name;
    bool portalTells;  // the portal also reports the session closed, or only the stream ends
};

class WaylandCastEndTest : public ::testing::TestWithParam<EndCase> {};

// The compositor ends a running cast: the session stops with error 106.
TEST_P(WaylandCastEndTest, EndsTheSessionWithTheScreenCaptureError)
{
    START_RIG(rig);
    auto window = rig->showColour(QStringLiteral("#ffffff"));
    ASSERT_TRUE(window);
    Session session;
    ASSERT_EQ(session.capture->startCapture(), CaptureEngine::Started);
    session.processor->setIsDeliveringMediaData(true);
    ASSERT_TRUE(session.waitForFrame([](const PixelBuffer& f) { return nv12At(f, 960, 540)[0] > 250; }));
    rig->control(QStringLiteral("EndSessions"),
                 {GetParam().portalTells ? QStringLiteral("true") : QStringLiteral("false")});
    auto engine = MirroringEngine::sharedInstance();
    // The stop waits up to 6 s for the device to report Stopped before it tears down.
    ASSERT_TRUE(testing_support::runUntil([&] { return !session.postedErrors().empty(); }, 20000));
    EXPECT_EQ(session.postedErrors(), std::vector<int>{MirroringEngine::MirroringErrorScreenCaptureFailed});
    EXPECT_EQ(engine->currentState(), MirroringEngine::MirroringEngineStateIdle);
    EXPECT_FALSE(session.capture->isCapturing());
}

INSTANTIATE_TEST_SUITE_P(Table, WaylandCastEndTest,
                         ::testing::Values(EndCase{"StreamEnds", false},
                                           EndCase{"PortalClosesTheSession", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
