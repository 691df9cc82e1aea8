// The file screen's phases on the offscreen platform, with real media files (made here with
// the ffmpeg command line), the real check and remux, and the SDK's commands recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QSlider>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <condition_variable>
#include <mutex>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "app/core/AppDelegate.h"
#include "app/core/CodecSupportRules.h"
#include "app/core/DMRManager.h"
#include "app/ui/PlayFileVC.h"
#include "capture/MirroringEngine.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/Clock.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"

namespace {

using testing_support::ChildProcess;
using Phase = PlayFileVC::Phase;

// A gate the stream test can be held at, to catch the screen in the middle of a check or a
// remux.
class Gate {
public:
    void closeAtCall(int call)
    {
        std::lock_guard lock(mutex_);
        closedAt_ = call;
    }
    void reset()
    {
        std::lock_guard lock(mutex_);
        calls_ = 0;
        closedAt_ = 0;
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        closedAt_ = 0;
        changed_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++calls_;
        if (closedAt_ > 0 && calls_ >= closedAt_) {
            waiting_ = true;
            changed_.wait(lock, [this] { return closedAt_ == 0; });
            waiting_ = false;
        }
    }
    bool waiting()
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    int closedAt_ = 0;
    bool waiting_ = false;
};

struct Sent {
    QString what;
    QUrl url;
    QString location;
    double value = 0;
};

class PlayFileScreen : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir();
        const QStringList video = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3"};
        const QStringList tone = {"-f", "lavfi", "-i", "sine=duration=3"};
        const QStringList codecs = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
        for (const char* name : {"movie.mp4", "movie.mkv"}) {
            const auto made = ChildProcess::run(QStringLiteral("ffmpeg"),
                                                QStringList{"-v", "error", "-nostdin", "-y"} + video + tone +
                                                    codecs + QStringList{dir_->filePath(QLatin1String(name))},
                                                {}, 120'000);
            ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        }
        QFile text(dir_->filePath(QStringLiteral("notes.mp4")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a movie\n");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override
    {
        sent.clear();
        gate.reset();
        device = std::make_shared<ORNXRendererDevice>();
        device->setFriendlyName(QStringLiteral("Living Room"));
        useAlias(QStringLiteral("CAST"));
        DMRManager::sharedInstance().setCurrentDevice(device);
        publish(ORNXDeviceTransportStateStopped);
        api()->setDuration(0);
        api()->setTrackPosition(0);
        converter = std::make_unique<MediaConverter>([this](int32_t codec, float fps, int32_t height) {
            gate.pass();
            CodecSupportRules::Query query;
            query.codec = codec;
            query.fps = fps;
            query.height = height;
            query.alias = alias();
            return CodecSupportRules::supports(query);
        });
        PlayFileVC::Commands commands;
        commands.playMedia = [this](const QUrl& url, const auto&, const QString& location, double duration) {
            sent.push_back({QStringLiteral("play"), url, location, duration});
            return true;
        };
        commands.pauseMedia = [this](const auto&) {
            sent.push_back({QStringLiteral("pause"), {}, {}, 0});
            return true;
        };
        commands.seekMedia = [this](const auto&, double seconds) {
            sent.push_back({QStringLiteral("seek"), {}, {}, seconds});
            return true;
        };
        commands.stopMedia = [this](const auto&) {
            sent.push_back({QStringLiteral("stop"), {}, {}, 0});
            return true;
        };
        screen = std::make_unique<PlayFileVC>(DMRManager::sharedInstance(), *converter, commands);
    }
    void TearDown() override
    {
        gate.open();
        screen.reset();
        PlayFileVC::waitForBackgroundWork();
        testing_support::runMainThreadUntilIdle();
        DMRManager::sharedInstance().setCurrentDevice(nullptr);
        publish(ORNXDeviceTransportStateStopped);
    }

    static std::shared_ptr<Orvantide_DevicesAndMedia> api()
    {
        return Orvantide_DevicesAndMedia::sharedInstance();
    }
    static QString file(const char* name) { return dir_->filePath(QLatin1String(name)); }
    QString alias()
    {
        std::lock_guard lock(aliasMutex_);
        return alias_;
    }
    void useAlias(const QString& alias)
    {
        {
            std::lock_guard lock(aliasMutex_);
            alias_ = alias;
        }
        device->setAlias(alias);
    }
    void publish(int32_t state)
    {
        api()->setTransportState(state);
        testing_support::runMainThreadUntilIdle();
    }
    void advanceMs(int64_t ms)
    {
        clock.advanceMs(ms);
        testing_support::runMainThreadUntilIdle();
    }
    // Chooses `name` and runs until the play command is on its way (the 100 ms wait passed).
    void playToStart(const char* name)
    {
        screen->playFileAt(QUrl::fromLocalFile(file(name)));
        ASSERT_TRUE(testing_support::runUntil(
            [&] { return screen->phase() == Phase::Starting || screen->phase() == Phase::Refused; }, 60'000));
        advanceMs(PlayFileVC::kPlayDelayMs);
    }
    bool shown(const char* name) const
    {
        auto* widget = screen->findChild<QWidget*>(QLatin1String(name));
        return widget && !widget->isHidden();
    }
    QStringList mediaFolderFiles() const
    {
        return QDir(AppDelegate::httpServerRootDirectory()).entryList(QDir::Files);
    }

    static QTemporaryDir* dir_;
    orv::FakeClock clock;
    orv::ScopedClock installed{clock};
    Gate gate;
    std::mutex aliasMutex_;
    QString alias_;
    std::shared_ptr<ORNXRendererDevice> device;
    std::unique_ptr<MediaConverter> converter;
    std::vector<Sent> sent;
    std::unique_ptr<PlayFileVC> screen;
};

QTemporaryDir* PlayFileScreen::dir_ = nullptr;

TEST_F(PlayFileScreen, FilesArePlayedDirectlyRemuxedOrRefusedByDevice)
{
    struct Case {
        const char* file;
        const char* alias;
        enum { Direct, Remuxed, Refused } outcome;
    } cases[] = {
        {"movie.mp4", "CAST", Case::Direct},
        {"movie.mkv", "CAST", Case::Remuxed},
        {"movie.mkv", "LGTVNative", Case::Direct},
        {"notes.mp4", "CAST", Case::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " on " + c.alias);
        TearDown();
        SetUp();
        useAlias(QString::fromLatin1(c.alias));
        const QStringList before = mediaFolderFiles();
        playToStart(c.file);
        if (c.outcome == Case::Refused) {
            EXPECT_EQ(screen->phase(), Phase::Refused);
            EXPECT_TRUE(sent.empty());
            EXPECT_TRUE(screen->mediaFileURL().isEmpty()) << "choosing it again checks it again";
            auto* status = screen->findChild<QLabel*>(QStringLiteral("mediaPlaybackStatusLabel"));
            EXPECT_EQ(status->text(), QStringLiteral("Sorry, this file is not supported"));
            EXPECT_TRUE(status->styleSheet().contains(QLatin1String("red")));
            EXPECT_FALSE(shown("stopButton"));
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].what, QStringLiteral("play"));
        EXPECT_EQ(sent[0].value, 3.0) << "whole seconds";
        EXPECT_TRUE(screen->isPlayingFile());
        EXPECT_TRUE(shown("stopButton"));
        EXPECT_FALSE(shown("playPauseMediaFileButton"));
        if (c.outcome == Case::Direct) {
            EXPECT_EQ(sent[0].url, QUrl::fromLocalFile(file(c.file)));
            EXPECT_EQ(sent[0].location, dir_->path());
        } else {
            const QFileInfo copy(sent[0].url.toLocalFile());
            EXPECT_EQ(copy.absolutePath(), AppDelegate::httpServerRootDirectory());
            EXPECT_TRUE(copy.fileName().startsWith(QLatin1String("media")));
            EXPECT_TRUE(copy.exists());
            EXPECT_EQ(sent[0].location, AppDelegate::httpServerRootDirectory());
        }

        publish(ORNXDeviceTransportStatePlaying);
        EXPECT_EQ(screen->phase(), Phase::Playing);
        EXPECT_TRUE(shown("playPauseMediaFileButton"));
        EXPECT_TRUE(screen->findChild<QSlider*>(QStringLiteral("trackPositionSlider"))->isEnabled());
        EXPECT_EQ(screen->appStatusDescription(), QStringLiteral("Playing file at Living Room (00:00:00)"));
        publish(ORNXDeviceTransportStatePaused);
        EXPECT_FALSE(screen->findChild<QSlider*>(QStringLiteral("trackPositionSlider"))->isEnabled());
        // The device ends the file by itself: nothing plays any more.
        publish(ORNXDeviceTransportStateStopped);
        EXPECT_EQ(screen->phase(), Phase::Stopped);
        EXPECT_FALSE(screen->isPlayingFile());
        EXPECT_FALSE(shown("stopButton"));

        // The same file again plays at once, without a new check or remux.
        screen->playFileAt(QUrl::fromLocalFile(file(c.file)));
        EXPECT_EQ(screen->phase(), Phase::Starting);
        advanceMs(PlayFileVC::kPlayDelayMs);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].url, sent[0].url);
        screen->deleteTemporaryMediaFiles();
        EXPECT_EQ(mediaFolderFiles(), before);
    }
}

TEST_F(PlayFileScreen, StopWhilePreparingAbortsAndLeavesNoCopy)
{
    // The gate holds the check (first stream test) or the remux (the first one after the
    // check's two streams).
    for (const int heldCall : {1, 3}) {
        SCOPED_TRACE(heldCall == 1 ? "checking" : "remuxing");
        TearDown();
        SetUp();
        const QStringList before = mediaFolderFiles();
        gate.closeAtCall(heldCall);
        screen->playFileAt(QUrl::fromLocalFile(file("movie.mkv")));
        ASSERT_TRUE(testing_support::runUntil([&] { return gate.waiting(); }, 60'000));
        testing_support::runMainThreadUntilIdle();
        EXPECT_EQ(screen->phase(), heldCall == 1 ? Phase::Checking : Phase::Remuxing);
        EXPECT_TRUE(screen->isPreparing());

        bool stopped = false;
        screen->stopPlayingFileWithCompletionBlock([&] { stopped = true; });
        EXPECT_TRUE(stopped);
        EXPECT_EQ(screen->phase(), Phase::Empty);
        gate.open();
        PlayFileVC::waitForBackgroundWork();
        testing_support::runMainThreadUntilIdle();
        advanceMs(PlayFileVC::kPlayDelayMs);
        EXPECT_EQ(screen->phase(), Phase::Empty) << "a late result does not bring the file back";
        EXPECT_TRUE(sent.empty()) << "nothing is sent to the device";
        EXPECT_EQ(mediaFolderFiles(), before) << "no partial copy is left";
    }
}

TEST_F(PlayFileScreen, ScreenClosedMidRemuxIsLeftAlone)
{
    const QStringList before = mediaFolderFiles();
    gate.closeAtCall(3);
    screen->playFileAt(QUrl::fromLocalFile(file("movie.mkv")));
    ASSERT_TRUE(testing_support::runUntil([&] { return gate.waiting(); }, 60'000));
    screen.reset();
    gate.open();
    PlayFileVC::waitForBackgroundWork();
    testing_support::runMainThreadUntilIdle();
    advanceMs(PlayFileVC::kPlayDelayMs);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(mediaFolderFiles(), before);
}

TEST_F(PlayFileScreen, ThreeSliderMovesGiveOneSeekToTheLast)
{
    playToStart("movie.mp4");
    publish(ORNXDeviceTransportStatePlaying);
    api()->setDuration(200);
    auto* slider = screen->findChild<QSlider*>(QStringLiteral("trackPositionSlider"));
    ASSERT_TRUE(slider->isEnabled());
    sent.clear();
    for (int i = 0; i < 3; ++i) {
        slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        advanceMs(300);
    }
    api()->setTrackPosition(1);  // the device's position does not move the slider meanwhile
    EXPECT_EQ(slider->sliderPosition(), 3);
    EXPECT_TRUE(sent.empty());
    advanceMs(PlayFileVC::kSeekDelayMs - 300);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].what, QStringLiteral("seek"));
    EXPECT_EQ(sent[0].value, 6.0);  // 3 % of 200 s
    advanceMs(5000);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(PlayFileScreen, StopTheDeviceNeverConfirmsEndsAfterTheBound)
{
    playToStart("movie.mp4");
    publish(ORNXDeviceTransportStatePlaying);
    bool stopped = false;
    screen->stopPlayingFileWithCompletionBlock([&] { stopped = true; });
    ASSERT_EQ(sent.back().what, QStringLiteral("stop"));
    EXPECT_FALSE(screen->isPlayingFile());
    advanceMs(PlayFileVC::kStopBoundMs - 1);
    EXPECT_FALSE(stopped);
    advanceMs(1);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(screen->phase(), Phase::Stopped);
}

TEST_F(PlayFileScreen, CastWaitsBeforeTheNextFile)
{
    playToStart("movie.mp4");
    publish(ORNXDeviceTransportStatePlaying);
    gate.closeAtCall(3);  // holds the next file's check (the first took two calls)
    screen->playFileAt(QUrl::fromLocalFile(file("movie.mkv")));
    EXPECT_EQ(sent.back().what, QStringLiteral("stop"));
    publish(ORNXDeviceTransportStateStopped);
    advanceMs(PlayFileVC::kCastRestartDelayMs - 1);
    EXPECT_EQ(screen->phase(), Phase::Stopped);
    advanceMs(1);
    EXPECT_EQ(screen->phase(), Phase::Checking);
}

// The status line of a new playback counts from its own start: the position the last one
// left published is not shown for the moment before the device reports the new one.
TEST_F(PlayFileScreen, StatusLineOfANewPlaybackStartsAtZero)
{
    useAlias(QStringLiteral("SonyTV"));
    playToStart("movie.mp4");
    publish(ORNXDeviceTransportStatePlaying);
    api()->setTrackPosition(36);
    EXPECT_EQ(screen->appStatusDescription(), QStringLiteral("Playing file at Living Room (00:00:36)"));
    screen->stopPlayingFileWithCompletionBlock({});
    publish(ORNXDeviceTransportStateStopped);
    playToStart("movie.mp4");
    ASSERT_TRUE(screen->isPlayingFile());
    EXPECT_EQ(screen->appStatusDescription(), QStringLiteral("Playing file at Living Room (00:00:00)"));
    api()->setTrackPosition(2);
    EXPECT_EQ(screen->appStatusDescription(), QStringLiteral("Playing file at Living Room (00:00:02)"));
}

// The device ended the file by itself: a failure it reports right after belongs to the file.
// A mirroring session that starts later is the device's next playback, and what it reports is
// not the file's (the hidden file screen must not turn red for it).
TEST_F(PlayFileScreen, TheDevicesEndOfAFileBelongsToThatPlaybackOnly)
{
    useAlias(QStringLiteral("SonyTV"));
    playToStart("movie.mp4");
    publish(ORNXDeviceTransportStatePlaying);
    publish(ORNXDeviceTransportStateStopped);
    ASSERT_TRUE(screen->didDeviceEndTheFile());
    const auto engine = MirroringEngine::sharedInstance();
    engine->changeCurrentStateTo(MirroringEngine::MirroringEngineStateStarting);
    testing_support::runMainThreadUntilIdle();
    EXPECT_FALSE(screen->didDeviceEndTheFile());
    engine->changeCurrentStateTo(MirroringEngine::MirroringEngineStateIdle);
    testing_support::runMainThreadUntilIdle();
    EXPECT_FALSE(screen->didDeviceEndTheFile());
}

// A film whose copy cannot fit in the free room of the folder for copies is refused before
// the remux starts, with the reason (not "not supported"). The source is the test film made
// sparse and larger than that free room: it takes no room itself.
TEST_F(PlayFileScreen, AFilmLargerThanTheFreeRoomIsRefusedBeforeTheRemux)
{
    const QString folder = AppDelegate::httpServerRootDirectory();
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    ASSERT_GT(available, 0);
    const QString large = dir_->filePath(QStringLiteral("large.mkv"));
    ASSERT_TRUE(QFile::copy(file("movie.mkv"), large));
    QFile sparse(large);
    ASSERT_TRUE(sparse.resize(available + (qint64(1) << 30))) << "the file system takes no file this large";
    const QStringList before = mediaFolderFiles();
    screen->playFileAt(QUrl::fromLocalFile(large));
    ASSERT_TRUE(testing_support::runUntil([&] { return screen->phase() == Phase::Refused; }, 60'000));
    advanceMs(PlayFileVC::kPlayDelayMs);
    auto* status = screen->findChild<QLabel*>(QStringLiteral("mediaPlaybackStatusLabel"));
    EXPECT_TRUE(status->text().startsWith(QLatin1String("Not enough disk space to prepare this file")))
        << status->text().toStdString();
    EXPECT_TRUE(status->styleSheet().contains(QLatin1String("red")));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(mediaFolderFiles(), before) << "no remux was started";
    EXPECT_FALSE(screen->isPreparing());
    QFile::remove(large);
}

// The room runs out while the copy is written (another program fills the disk): the remux
// fails with ENOSPC, the screen says so and no partial copy stays. Needs a small disk of its
// own: tests/app/remux_room_test.sh runs it on a small tmpfs.
TEST_F(PlayFileScreen, ADiskThatFillsUpDuringTheRemuxSaysSo)
{
    if (qEnvironmentVariableIsEmpty("ORVANTIDE_SMALL_DISK"))
        GTEST_SKIP() << "needs a small disk of its own: run by tests/app/remux_room_test.sh";
    // The filler below fills whatever disk holds the folder for copies: it must be the small one.
    constexpr qint64 kSmallDiskBytes = qint64(100) << 20;
    ASSERT_LT(QStorageInfo(AppDelegate::temporaryDirectory()).bytesTotal(), kSmallDiskBytes)
        << "the folder for copies is not on a small disk: "
        << AppDelegate::temporaryDirectory().toStdString();
    const QStringList before = mediaFolderFiles();
    gate.closeAtCall(3);  // the remux's first stream test: the check passed, nothing written yet
    screen->playFileAt(QUrl::fromLocalFile(file("movie.mkv")));
    ASSERT_TRUE(testing_support::runUntil([&] { return gate.waiting(); }, 60'000));
    EXPECT_EQ(screen->phase(), Phase::Remuxing);
    // Fill the disk of the folder for copies.
    QFile filler(AppDelegate::temporaryDirectory() + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    gate.open();
    ASSERT_TRUE(testing_support::runUntil([&] { return screen->phase() == Phase::Refused; }, 60'000));
    auto* status = screen->findChild<QLabel*>(QStringLiteral("mediaPlaybackStatusLabel"));
    EXPECT_TRUE(
        status->text().startsWith(QLatin1String("The disk ran out of space while preparing this file")))
        << status->text().toStdString();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(mediaFolderFiles(), before) << "no partial copy is left";
    QFile::remove(filler.fileName());
}

TEST(PlayFileTexts, NoRoomTexts)
{
    const QString cache = QDir::homePath() + QStringLiteral("/.cache/Orvantide/x/MediaFiles");
    const QLocale locale;
    EXPECT_EQ(PlayFileVC::noRoomText(qint64(1) << 30, 300 << 20, cache),
              QStringLiteral("Not enough disk space to prepare this file: it needs about %1, %2 is free in "
                             "~/.cache/Orvantide/x/MediaFiles")
                  .arg(locale.formattedDataSize(qint64(1) << 30), locale.formattedDataSize(300 << 20)));
    EXPECT_EQ(PlayFileVC::noRoomText(0, 0, QStringLiteral("/tmp/y")),
              QStringLiteral("The disk ran out of space while preparing this file (%1 is free in /tmp/y)")
                  .arg(locale.formattedDataSize(0)));
}

// The open panel starts in the user's Videos folder, or the home folder when there is none;
// never in the folder the program was started from.
TEST_F(PlayFileScreen, TheOpenPanelStartsInTheVideosFolder)
{
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir user;
    qputenv("HOME", QFile::encodeName(user.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(user.filePath(QStringLiteral(".config"))));
    const auto startFolder = [&] {
        QString shown;
        QTimer::singleShot(0, [&] {
            if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                shown = panel->directory().absolutePath();
                panel->reject();
            }
        });
        screen->showOpenMediaFilePanel();
        return shown;
    };
    EXPECT_EQ(startFolder().toStdString(), QDir(user.path()).absolutePath().toStdString())
        << "no Videos folder: the home folder";
    ASSERT_TRUE(QDir(user.path()).mkdir(QStringLiteral("Videos")));
    EXPECT_EQ(startFolder().toStdString(),
              QDir(user.filePath(QStringLiteral("Videos"))).absolutePath().toStdString());
    EXPECT_EQ(screen->phase(), Phase::Empty) << "nothing chosen";
    qputenv("HOME", home);
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
}

TEST(PlayFileTexts, PositionAndStatusTexts)
{
    EXPECT_EQ(PlayFileVC::positionText(3725, 7200), QStringLiteral("01:02:05 / 02:00:00"));
    EXPECT_EQ(PlayFileVC::positionText(3725, 0), QStringLiteral("01:02:05/-:-:-"));
    EXPECT_EQ(PlayFileVC::positionText(0, 0), QString());
    EXPECT_EQ(PlayFileVC::positionText(360'000, 0), QStringLiteral("100:00:00/-:-:-")) << "hours not wrapped";
    EXPECT_TRUE(PlayFileVC::isFileExtensionSupported(QStringLiteral("MP4"), QStringLiteral("CAST")));
    EXPECT_FALSE(PlayFileVC::isFileExtensionSupported(QStringLiteral("MOV"), QStringLiteral("CAST")));
    EXPECT_TRUE(PlayFileVC::isFileExtensionSupported(QStringLiteral("MOV"), QStringLiteral("LGTVNative")));
    EXPECT_TRUE(PlayFileVC::isFileExtensionSupported(QStringLiteral("TP"), QStringLiteral("LGDLNATV")));
    EXPECT_FALSE(PlayFileVC::isFileExtensionSupported(QStringLiteral("TP"), QStringLiteral("SamsungTV")));
}

}  // namespace
