#include "app/ui/PlayFileVC.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "app/core/AnalyticsTracker.h"
#include "app/core/AppDelegate.h"
#include "app/core/DMRManager.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/FileDropImageView.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MediaThumbnail.h"
#include "app/ui/WrappingLabel.h"
#include "capture/MirroringEngine.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/DetachedWork.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/PoolHandoff.h"

namespace {

constexpr int64_t kNsPerMs = 1'000'000;
// The image well's size; the thumbnail is made to fit it.
constexpr int kWellWidth = 240;
constexpr int kWellHeight = 135;

const QString kCast = QStringLiteral("CAST");
const QString kCastGoogle = QStringLiteral("CASTGoogle");
const QString kTCL = QStringLiteral("TCLTV");
const QString kToshiba = QStringLiteral("ToshibaTV");
const QString kPhilips = QStringLiteral("PhilipsTV");

// One preparation at a time: a new file's check waits for the aborted one to end.
QThreadPool& preparationPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Held by a task of the preparation pool, which lives as long as the process: the exit waits
// for the task (a stopped remux removes its copy) within its bound.
std::shared_ptr<orv::DetachedWork::Hold> exitWaits()
{
    return std::make_shared<orv::DetachedWork::Hold>(QStringLiteral("a media file's preparation"));
}

QString hms(double seconds, bool wrapHours)
{
    const int64_t whole = int64_t(seconds);
    const int64_t hours = wrapHours ? (whole / 3600) % 100 : whole / 3600;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(hours),
                             static_cast<long long>((whole / 60) % 60), static_cast<long long>(whole % 60));
}

}  // namespace

PlayFileVC::Commands PlayFileVC::sdkCommands()
{
    Commands commands;
    commands.playMedia = [](const QUrl& url, const DevicePtr& device, const QString& location,
                            double duration) {
        return Orvantide_DevicesAndMedia::playMedia(url, device, location, duration);
    };
    commands.pauseMedia = [](const DevicePtr& device) {
        return Orvantide_DevicesAndMedia::pauseMediaOnDevice(device);
    };
    commands.seekMedia = [](const DevicePtr& device, double seconds) {
        return Orvantide_DevicesAndMedia::seekMedia(device, seconds);
    };
    commands.stopMedia = [](const DevicePtr& device) {
        return Orvantide_DevicesAndMedia::stopMediaOnDevice(device, false);
    };
    return commands;
}

PlayFileVC::PlayFileVC(DMRManager& manager, MediaConverter& converter, Commands commands, QWidget* parent)
    : QWidget(parent), manager_(manager), converter_(converter), commands_(std::move(commands))
{
    setObjectName(QStringLiteral("playFileView"));
    buildInterface();
    showFilePlaybackControls(false, false);
    showFileStreamingStatus(false, false);
    refreshFilePlaybackControls();

    const auto api = Orvantide_DevicesAndMedia::sharedInstance();
    connect(api.get(), &Orvantide_DevicesAndMedia::transportStateChanged, this,
            &PlayFileVC::transportStateChanged);
    connect(api.get(), &Orvantide_DevicesAndMedia::trackPositionChanged, this, [this] {
        if (isPlayingFile_) positionIsThisPlaybacks_ = true;
        positionChanged();
    });
    connect(api.get(), &Orvantide_DevicesAndMedia::durationChanged, this, &PlayFileVC::positionChanged);
    // A mirroring session that starts is the device's next playback: what the device did with
    // the last file is over, and a failure reported from then on is not the file's.
    connect(MirroringEngine::sharedInstance().get(), &MirroringEngine::currentStateChanged, this,
            [this](int32_t state) {
                if (state == MirroringEngine::MirroringEngineStateStarting) deviceEndedFile_ = false;
            });
    std::weak_ptr<bool> alive = alive_;
    orv::NotificationCenter::defaultCenter().addObserver(
        this, PlayFileVCPlayNotification, [this, alive](const orv::Notification& n) {
            const QUrl url = n.userInfo.value(QStringLiteral("FileURL")).toUrl();
            if (url.isValid()) toMain(alive, [this, url] { playFileAt(url); });
        });
}

PlayFileVC::~PlayFileVC()
{
    orv::NotificationCenter::defaultCenter().removeObserver(this);
    *alive_ = false;
    cancelPreparation();  // a running remux stops after its packet and removes its copy
}

void PlayFileVC::buildInterface()
{
    auto* layout = new QVBoxLayout(this);
    fileDropImageView_ = new FileDropImageView(this);
    fileDropImageView_->setObjectName(QStringLiteral("fileDropImageView"));
    fileDropImageView_->setFixedSize(kWellWidth, kWellHeight);
    fileDropImageView_->setText(tr("Drop a video file here"));
    layout->addWidget(fileDropImageView_, 0, Qt::AlignHCenter);

    fileNameField_ = new ElidedLabel(this);  // the user's file name, shortened to the tab's width
    fileNameField_->setObjectName(QStringLiteral("fileNameField"));
    fileNameField_->setAlignment(Qt::AlignCenter);
    layout->addWidget(fileNameField_);

    openButton_ = new QPushButton(tr("Choose a Video File…"), this);
    openButton_->setObjectName(QStringLiteral("openMediaFileButton"));
    connect(openButton_, &QPushButton::clicked, this, &PlayFileVC::showOpenMediaFilePanel);
    layout->addWidget(openButton_, 0, Qt::AlignHCenter);

    mediaPlaybackProgressIndicator_ = new QProgressBar(this);
    mediaPlaybackProgressIndicator_->setObjectName(QStringLiteral("mediaPlaybackProgressIndicator"));
    mediaPlaybackProgressIndicator_->setTextVisible(false);
    layout->addWidget(mediaPlaybackProgressIndicator_);
    mediaPlaybackStatusLabel_ = new WrappingLabel(QString(), this);  // may name a folder
    mediaPlaybackStatusLabel_->setObjectName(QStringLiteral("mediaPlaybackStatusLabel"));
    mediaPlaybackStatusLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(mediaPlaybackStatusLabel_);
    mediaInformationLabel_ = new QLabel(this);
    mediaInformationLabel_->setObjectName(QStringLiteral("mediaInformationLabel"));
    mediaInformationLabel_->setWordWrap(true);
    mediaInformationLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(mediaInformationLabel_);

    auto* controls = new QHBoxLayout();
    playPauseMediaFileButton_ = new QToolButton(this);
    playPauseMediaFileButton_->setObjectName(QStringLiteral("playPauseMediaFileButton"));
    connect(playPauseMediaFileButton_, &QToolButton::clicked, this, &PlayFileVC::playOrPauseFile);
    controls->addWidget(playPauseMediaFileButton_);
    trackPositionSlider_ = new QSlider(Qt::Horizontal, this);
    trackPositionSlider_->setObjectName(QStringLiteral("trackPositionSlider"));
    trackPositionSlider_->setRange(0, 100);
    // Every user move (drag, click, keys); programmatic updates from the device do not seek.
    connect(trackPositionSlider_, &QSlider::actionTriggered, this, [this] { setTrackPosition(); });
    controls->addWidget(trackPositionSlider_, 1);
    trackPositionField_ = new QLabel(this);
    trackPositionField_->setObjectName(QStringLiteral("trackPositionField"));
    controls->addWidget(trackPositionField_);
    stopButton_ = new QToolButton(this);
    stopButton_->setObjectName(QStringLiteral("stopButton"));
    stopButton_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    stopButton_->setToolTip(tr("Stop"));
    connect(stopButton_, &QToolButton::clicked, this, &PlayFileVC::stopPlayingFile);
    controls->addWidget(stopButton_);
    layout->addLayout(controls);
    layout->addStretch(1);
}

// ---- Helpers --------------------------------------------------------------------------------

void PlayFileVC::toMain(const std::weak_ptr<bool>& alive, std::function<void()> work)
{
    orv::MainThread::post([alive, work = std::move(work)] {
        if (const auto living = alive.lock(); living && *living) work();
    });
}

void PlayFileVC::after(int ms, std::function<void()> work)
{
    std::weak_ptr<bool> alive = alive_;
    orv::MainThread::after(ms * kNsPerMs, [alive, work = std::move(work)] {
        if (const auto living = alive.lock(); living && *living) work();
    });
}

void PlayFileVC::waitForBackgroundWork()
{
    preparationPool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
}

void PlayFileVC::setIsPlayingFile(bool playing)
{
    if (isPlayingFile_ == playing) return;
    isPlayingFile_ = playing;
    emit isPlayingFileChanged(playing);
}

bool PlayFileVC::isFileExtensionSupported(const QString& extension, const QString& alias)
{
    static const QStringList samsungAndLG = {"3GP", "FLV", "AVI", "M2V",  "M4V", "MKV",
                                             "MOV", "TS",  "VOB", "WEBM", "WMV", "MPG"};
    static const QStringList lgOnly = {"DIVX", "RMVB", "TP"};
    const bool samsung = alias == QLatin1String("SamsungTV") || alias == QLatin1String("SamsungTVNative");
    const bool lg = alias == QLatin1String("LGDLNATV") || alias == QLatin1String("LGTVNative");
    if (extension == QLatin1String("MP4")) return true;
    if (samsungAndLG.contains(extension)) return samsung || lg;
    if (lgOnly.contains(extension)) return lg;
    return false;
}

QString PlayFileVC::positionText(double position, double duration)
{
    if (duration > 0) return hms(position, false) + QStringLiteral(" / ") + hms(duration, false);
    if (position > 0) return hms(position, false) + QStringLiteral("/-:-:-");
    return {};
}

QString PlayFileVC::appStatusDescription() const
{
    if (!isPlayingFile_) return {};
    const auto api = Orvantide_DevicesAndMedia::sharedInstance();
    const auto device = manager_.currentDevice();
    const QString name = device ? device->friendlyName().value_or(QString()) : QString();
    const QString what =
        api->transportState() == ORNXDeviceTransportStatePaused ? tr("Paused file") : tr("Playing file");
    const QString at = name.isEmpty() ? QString() : tr("at %1").arg(name);
    const double position = positionIsThisPlaybacks_ ? api->trackPosition() : 0;
    return QStringLiteral("%1 %2 (%3)").arg(what, at, hms(position, true));
}

// ---- View operations ----------------------------------------------------------------------

void PlayFileVC::showFilePlaybackControls(bool controls, bool stop)
{
    playPauseMediaFileButton_->setVisible(controls);
    trackPositionSlider_->setVisible(controls);
    trackPositionField_->setVisible(controls);
    stopButton_->setVisible(stop);
}

void PlayFileVC::showFileStreamingStatus(bool status, bool indeterminate)
{
    mediaPlaybackProgressIndicator_->setVisible(status);
    mediaPlaybackStatusLabel_->setVisible(status);
    if (status && indeterminate) {
        mediaPlaybackProgressIndicator_->setRange(0, 0);  // a busy indicator
    } else if (status) {
        mediaPlaybackProgressIndicator_->setRange(0, 100);
    }
    mediaInformationLabel_->setVisible(false);
}

void PlayFileVC::showStatusText(const QString& text, const QString& color)
{
    mediaPlaybackStatusLabel_->setText(text);
    mediaPlaybackStatusLabel_->setStyleSheet(color.isEmpty() ? QString()
                                                             : QStringLiteral("color: %1;").arg(color));
}

void PlayFileVC::reportMediaFilePlaybackErrorWithMessage(const QString& text)
{
    showFileStreamingStatus(false, false);
    showFilePlaybackControls(false, false);
    showStatusText(text, QStringLiteral("red"));
    mediaPlaybackStatusLabel_->setVisible(true);
    phase_ = Phase::Refused;
}

void PlayFileVC::enableTrackPositionSeeking(bool enable)
{
    const QString alias = manager_.currentDeviceAlias();
    // These televisions do not seek in files.
    const bool neverSeeks = alias == kPhilips || alias == kTCL || alias == kToshiba;
    trackPositionSlider_->setEnabled(enable && !neverSeeks);
}

void PlayFileVC::handleFilePlaybackControlsForTCLTV()
{
    showFileStreamingStatus(false, false);
    showFilePlaybackControls(false, false);
    mediaInformationLabel_->setText(tr("Use your Remote Control to Stop the video playback"));
    mediaInformationLabel_->setStyleSheet(QStringLiteral("color: blue;"));
    mediaInformationLabel_->setVisible(true);
}

void PlayFileVC::handleFilePlaybackControlsForToshibaTV(bool stopped)
{
    showFileStreamingStatus(false, false);
    if (stopped) {
        showFilePlaybackControls(true, false);
        trackPositionSlider_->setEnabled(false);
        playPauseMediaFileButton_->setToolTip(tr("Play media"));
    } else {
        showFilePlaybackControls(true, true);
        playPauseMediaFileButton_->setVisible(false);
    }
}

void PlayFileVC::refreshFilePlaybackControls()
{
    const auto api = Orvantide_DevicesAndMedia::sharedInstance();
    const int32_t state = api->transportState();
    const bool playing = state == ORNXDeviceTransportStatePlaying;
    playPauseMediaFileButton_->setIcon(
        style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    playPauseMediaFileButton_->setProperty("imageName", playing ? "button-pause" : "button-play");
    if (state != ORNXDeviceTransportStatePlaying && state != ORNXDeviceTransportStatePaused) {
        trackPositionSlider_->setValue(0);
        refreshFileTrackPositionField(0);
    }
}

void PlayFileVC::refreshFileTrackPositionField(double position)
{
    trackPositionField_->setText(
        positionText(position, Orvantide_DevicesAndMedia::sharedInstance()->duration()));
}

void PlayFileVC::showThumbnail(const QString& path)
{
    fileDropImageView_->setPixmap(QPixmap());
    const QSize size = fileDropImageView_->size();
    const uint64_t preparation = preparation_;
    std::weak_ptr<bool> alive = alive_;
    orv::startOnPool(*QThreadPool::globalInstance(), [this, alive, path, size, preparation] {
        const QImage image = MediaThumbnail::firstKeyFrame(path, size);
        toMain(alive, [this, path, image, preparation] {
            if (preparation != preparation_) return;
            if (!image.isNull()) {
                fileDropImageView_->setPixmap(QPixmap::fromImage(image));
                return;
            }
            const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
            if (!icon.isNull()) fileDropImageView_->setPixmap(icon.pixmap(fileDropImageView_->size() / 2));
        });
    });
}

// ---- Choosing a file ------------------------------------------------------------------------

QString PlayFileVC::openPanelFolder()
{
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return !movies.isEmpty() && QFileInfo(movies).isDir() ? movies : QDir::homePath();
}

void PlayFileVC::showOpenMediaFilePanel()
{
    QFileDialog panel(this, tr("Open a movie file"), openPanelFolder());
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setNameFilter(
        tr("Movies (*.mp4 *.m4v *.mov *.mkv *.avi *.webm *.wmv *.mpg *.mpeg *.m2v *.ts *.m2ts "
           "*.mts *.vob *.3gp *.flv *.divx *.rmvb *.tp *.ogv)"));
    panel.setLabelText(QFileDialog::Accept, tr("Open"));
    panel.setToolTip(tr("Please select a movie file to show on TV."));
    // Above the popover, which floats above other windows.
    panel.setWindowFlag(Qt::WindowStaysOnTopHint);
    fileDropImageView_->setAllowDrop(false);
    std::weak_ptr<bool> alive = alive_;
    const bool chosen = panel.exec() == QDialog::Accepted && !panel.selectedUrls().isEmpty();
    if (!alive.lock()) return;
    fileDropImageView_->setAllowDrop(true);
    if (chosen) playFileAt(panel.selectedUrls().first());
}

void PlayFileVC::playFileAt(const QUrl& url)
{
    cancelPreparation();  // a new file replaces the one being prepared
    if (Orvantide_DevicesAndMedia::sharedInstance()->transportState() == ORNXDeviceTransportStateStopped) {
        checkPlayerAndStartFilePlayback(url);
        return;
    }
    stopPlayingFileWithCompletionBlock([this, url] {
        const QString alias = manager_.currentDeviceAlias();
        // A Cast receiver needs a moment to unload the last media before it loads the next.
        if (alias == kCastGoogle || alias == kCast)
            after(kCastRestartDelayMs, [this, url] { checkPlayerAndStartFilePlayback(url); });
        else
            checkPlayerAndStartFilePlayback(url);
    });
}

void PlayFileVC::checkPlayerAndStartFilePlayback(const QUrl& url)
{
    if (!manager_.doesNativePlayerExistForDevice(nullptr) ||
        !manager_.isNativePlayerRequiredForDevice(nullptr)) {
        ORNXLog(this, QStringLiteral("No native player or it is not required, start file playback"));
        configureAndStartFilePlayback(url);
        return;
    }
    ORNXLog(this, QStringLiteral("The native player is required, check it"));
    std::weak_ptr<bool> alive = alive_;
    manager_.isNativePlayerInstalledOnDevice(nullptr, [this, alive, url](bool installed) {
        toMain(alive, [this, alive, url, installed] {
            if (!installed) {
                ORNXLog(this, QStringLiteral("The native player is NOT installed, prompt the user"));
                if (auto* main = MainViewController::instance())
                    main->showNativePlayerInstallationInstructionsForDevice(manager_.currentDevice());
                return;
            }
            if (manager_.isNativePlayerReadyOnDevice(nullptr)) {
                ORNXLog(this,
                        QStringLiteral("The native player is installed and ready, start file playback"));
                configureAndStartFilePlayback(url);
                return;
            }
            ORNXLog(this, QStringLiteral("The native player is installed but NOT ready, launch it"));
            manager_.launchNativePlayerIfRequiredOnDevice(nullptr, [this, alive, url](bool launched) {
                toMain(alive, [this, url, launched] {
                    if (!launched) {
                        ORNXLog(this, QStringLiteral("ERROR: Failed to launch the native player"));
                        return;
                    }
                    ORNXLog(this, QStringLiteral("The native player has been launched, start file playback"));
                    configureAndStartFilePlayback(url);
                });
            });
        });
    });
}

// ---- Preparing ------------------------------------------------------------------------------

void PlayFileVC::configureAndStartFilePlayback(const QUrl& url)
{
    if (!dlnaFileURL_.isEmpty() && url.path() == mediaFileURL_.path()) {
        playMediaFile();
        return;
    }
    deleteTemporaryMediaFiles();
    dlnaFileURL_.clear();
    mediaFileURL_ = url;
    showFilePlaybackControls(false, false);
    if (url.isEmpty()) {
        showFileStreamingStatus(false, false);
        phase_ = Phase::Empty;
        return;
    }
    showStatusText(tr("Preparing the media file…"));
    showFileStreamingStatus(true, true);
    phase_ = Phase::Checking;
    const QString path = url.toLocalFile();
    fileNameField_->setText(QFileInfo(path).fileName());

    cancelPreparation();
    preparationAbort_ = std::make_shared<std::atomic<bool>>(false);
    const uint64_t preparation = preparation_;
    showThumbnail(path);
    std::weak_ptr<bool> alive = alive_;
    MediaConverter* converter = &converter_;
    auto waited = exitWaits();
    orv::startOnPool(preparationPool(), [this, alive, converter, path, preparation, waited] {
        const MediaConverter::CheckResult result = converter->checkFile(path);
        toMain(alive, [this, result, preparation] {
            if (preparation == preparation_) checkFinished(result);
        });
    });
}

void PlayFileVC::checkFinished(const MediaConverter::CheckResult& result)
{
    mediaFileDuration_ = std::trunc(double(result.duration) / 1'000'000);
    ORNXLog(this, QStringLiteral("This video file duration: %1 ffmpeg->duration : %2")
                      .arg(mediaFileDuration_, 0, 'f', 6)
                      .arg(result.duration));
    if (!mediaFileURL_.isEmpty() && result.isVideoFile && result.isSupported) {
        const QString file = mediaFileURL_.toString();
        if (result.hasAudioStream)
            ORNXLog(this,
                    QStringLiteral("The video file is supported, has audio. Remux if necessary and play: %1")
                        .arg(file));
        else
            ORNXLog(this, QStringLiteral(
                              "The video file is supported, has no audio. Force remuxing to inject silent "
                              "audio, and play: %1")
                              .arg(file));
        remuxIfRequiredThenPlay(!result.hasAudioStream);
        return;
    }
    ORNXLog(this, QStringLiteral("Refuse the unsupported video file: %1").arg(mediaFileURL_.toString()));
    mediaFileURL_.clear();
    preparationAbort_.reset();
    if (result.is4KContent && !manager_.doesCurrentDeviceSupport4KResolution())
        ORNXLog(this,
                QStringLiteral("This 4K video file, TV does not support either 4K playback or not support "
                               "video framerate"));
    if (result.isVideoFile && !result.hasAudioStream)
        ORNXLog(this, QStringLiteral("This video file don't have audio stream!"));
    reportMediaFilePlaybackErrorWithMessage(tr("Sorry, this file is not supported"));
}

void PlayFileVC::remuxIfRequiredThenPlay(bool force)
{
    const QString alias = manager_.currentDeviceAlias();
    const QString extension = QFileInfo(mediaFileURL_.path()).suffix().toUpper();
    ORNXLog(this, QStringLiteral("Device Alias : [%1]").arg(alias));
    ORNXLog(this, QStringLiteral("File extension : [%1]").arg(extension));
    if (!force && isFileExtensionSupported(extension, alias)) {
        ORNXLog(this, QStringLiteral("Playing the file directly, without remuxing: \"%1\"")
                          .arg(mediaFileURL_.toString()));
        dlnaFileURL_ = mediaFileURL_;
        preparationAbort_.reset();
        playMediaFile();
        return;
    }
    const QString folder = AppDelegate::httpServerRootDirectory();
    if (folder.isEmpty()) {
        ORNXLog(this, QStringLiteral("ERROR: failed to copy or remux the media file!"));
        preparationAbort_.reset();
        reportMediaFilePlaybackErrorWithMessage(tr("Sorry, this file is not supported"));
        return;
    }
    const QString source = mediaFileURL_.toLocalFile();
    // A copy is about as large as the film: refuse at once when it cannot fit.
    const qint64 needed = MediaConverter::estimatedRemuxBytes(QFileInfo(source).size());
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && available < needed) {
        ORNXLog(this,
                QStringLiteral("ERROR: not enough room to remux \"%1\": about %2 bytes needed, %3 free in %4")
                    .arg(source, QString::number(needed), QString::number(available), folder));
        dlnaFileURL_.clear();
        preparationAbort_.reset();
        reportMediaFilePlaybackErrorWithMessage(noRoomText(needed, available, folder));
        return;
    }
    const QString copy = folder + QStringLiteral("/media%1.mp4").arg(QRandomGenerator::global()->generate());
    dlnaFileURL_ = QUrl::fromLocalFile(copy);
    temporaryRemuxedFiles_.append(copy);
    ORNXLog(this, QStringLiteral("Remuxing the file \"%1\" to \"%2\"").arg(source, copy));
    mediaPlaybackProgressIndicator_->setRange(0, 100);
    mediaPlaybackProgressIndicator_->setValue(0);
    mediaPlaybackProgressIndicator_->setVisible(true);
    showFilePlaybackControls(false, false);
    showStatusText(tr("Preparing the media file…"));
    mediaPlaybackStatusLabel_->setVisible(true);
    phase_ = Phase::Remuxing;

    const uint64_t preparation = preparation_;
    const MediaConverter::AbortToken abort = preparationAbort_;
    std::weak_ptr<bool> alive = alive_;
    MediaConverter* converter = &converter_;
    auto waited = exitWaits();
    orv::startOnPool(preparationPool(), [this, alive, converter, source, copy, abort, preparation, waited] {
        QElapsedTimer timer;
        timer.start();
        int shownPercent = 0;  // the indicator moves by whole percents
        MediaConverter::RemuxFailure failure = MediaConverter::RemuxFailure::None;
        const bool success = converter->remuxFileAtPath(
            source, copy, abort,
            [&](double progress) {
                const int percent = int(progress * 100);
                if (percent == shownPercent) return;
                shownPercent = percent;
                toMain(alive, [this, percent, preparation] {
                    if (preparation == preparation_) mediaPlaybackProgressIndicator_->setValue(percent);
                });
            },
            &failure);
        const double seconds = timer.elapsed() / 1000.0;
        const bool outOfRoom = failure == MediaConverter::RemuxFailure::NoRoom;
        toMain(alive, [this, success, copy, seconds, preparation, outOfRoom] {
            if (preparation == preparation_) {
                remuxFinished(success, copy, seconds, outOfRoom);
            } else if (success) {
                QFile::remove(copy);  // finished just as it was replaced or stopped
            }
        });
    });
}

void PlayFileVC::remuxFinished(bool success, const QString& copy, double seconds, bool outOfRoom)
{
    ORNXLog(this, QStringLiteral("Media file conversion took %1 sec (\"%2\" to \"%3\")")
                      .arg(seconds, 0, 'f', 2)
                      .arg(mediaFileURL_.toLocalFile(), copy));
    const bool aborted = preparationAbort_ && preparationAbort_->load();
    preparationAbort_.reset();
    if (success) {
        playMediaFile();
        return;
    }
    if (aborted) {
        deleteTemporaryMediaFiles();
        dlnaFileURL_.clear();
        showFilePlaybackControls(false, false);
        showFileStreamingStatus(false, false);
        phase_ = Phase::Empty;
        return;
    }
    ORNXLog(this, QStringLiteral("ERROR: failed to copy or remux the media file!"));
    dlnaFileURL_.clear();
    if (outOfRoom) {
        const QString folder = QFileInfo(copy).absolutePath();
        reportMediaFilePlaybackErrorWithMessage(noRoomText(0, QStorageInfo(folder).bytesAvailable(), folder));
        return;
    }
    reportMediaFilePlaybackErrorWithMessage(tr("Sorry, this file is not supported"));
}

QString PlayFileVC::noRoomText(qint64 needed, qint64 available, const QString& folder)
{
    const QLocale locale;
    // The cache folder lies in the home folder: show it the way users write it.
    QString where = QDir::cleanPath(folder);
    const QString home = QDir::homePath();
    if (where.startsWith(home + QLatin1Char('/'))) where = QStringLiteral("~") + where.mid(home.size());
    const QString free = locale.formattedDataSize(std::max<qint64>(available, 0));
    if (needed > 0)
        return tr("Not enough disk space to prepare this file: it needs about %1, %2 is free in %3")
            .arg(locale.formattedDataSize(needed), free, where);
    return tr("The disk ran out of space while preparing this file (%1 is free in %2)").arg(free, where);
}

void PlayFileVC::cancelPreparation()
{
    if (preparationAbort_) preparationAbort_->store(true);
    preparationAbort_.reset();
    ++preparation_;  // results still on their way are dropped
}

void PlayFileVC::deleteTemporaryMediaFiles()
{
    for (const QString& file : std::as_const(temporaryRemuxedFiles_)) {
        if (QFileInfo::exists(file) && QFile::remove(file))
            ORNXLog(this, QStringLiteral("Deleted the temporary file \"%1\"").arg(file));
    }
    temporaryRemuxedFiles_.clear();
}

// ---- Playing --------------------------------------------------------------------------------

void PlayFileVC::playMediaFile()
{
    showFilePlaybackControls(false, manager_.currentDeviceAlias() != kTCL);
    showStatusText(tr("Starting playback on TV…"));
    showFileStreamingStatus(true, true);
    phase_ = Phase::Starting;
    const uint64_t preparation = preparation_;
    after(kPlayDelayMs, [this, preparation] {
        if (preparation != preparation_) return;  // stopped or replaced meanwhile
        const auto device = manager_.currentDevice();
        ORNXLog(this, QStringLiteral("Playing the file \"%1\" on the device %2…")
                          .arg(dlnaFileURL_.toString(),
                               device ? device->friendlyName().value_or(QString()) : QString()));
        sawActiveState_ = false;
        deviceEndedFile_ = false;
        positionIsThisPlaybacks_ = false;
        const QString location = QFileInfo(dlnaFileURL_.toLocalFile()).absolutePath();
        if (!device || !commands_.playMedia(dlnaFileURL_, device, location, mediaFileDuration_)) {
            // Nothing was sent (no device, or the SDK refused it and said why): nothing plays.
            ORNXLog(this, QStringLiteral("ERROR: the file could not be sent to the device"));
            showFileStreamingStatus(false, false);
            showFilePlaybackControls(true, false);
            enableTrackPositionSeeking(false);
            phase_ = Phase::Stopped;
            return;
        }
        setIsPlayingFile(true);
        after(kRefreshAfterPlayMs, [this] { refreshFilePlaybackControls(); });
    });
}

void PlayFileVC::playOrPauseFile()
{
    const auto device = manager_.currentDevice();
    if (!device) return;
    const QString name = device->friendlyName().value_or(QString());
    const int32_t state = Orvantide_DevicesAndMedia::sharedInstance()->transportState();
    if (state == ORNXDeviceTransportStatePlaying) {
        ORNXLog(this, QStringLiteral("User pauses file playback on %1").arg(name));
        AnalyticsTracker::trackEvent(QStringLiteral("User pauses file playback"), QString());
        commands_.pauseMedia(device);
        enableTrackPositionSeeking(false);
    } else if (state == ORNXDeviceTransportStatePaused) {
        ORNXLog(this, QStringLiteral("User resumes file playback on %1").arg(name));
        AnalyticsTracker::trackEvent(QStringLiteral("User resumes file playback"), QString());
        commands_.pauseMedia(device);
    } else if (!dlnaFileURL_.isEmpty()) {
        ORNXLog(
            this,
            QStringLiteral("User starts playing file \"%1\" on %2").arg(mediaFileURL_.toLocalFile(), name));
        AnalyticsTracker::trackEvent(QStringLiteral("User starts playing file"), QString());
        playMediaFile();
    }
    refreshFilePlaybackControls();
}

void PlayFileVC::stopPlayingFileWithCompletionBlock(std::function<void()> completion)
{
    if (isPlayingFile_ || isPreparing() || (phase_ == Phase::Starting)) {
        stopPlaybackCompletionBlock_ = std::move(completion);
        stopPlayingFile();
        return;
    }
    if (completion) completion();
}

void PlayFileVC::stopPlayingFile()
{
    deviceEndedFile_ = false;
    // Before the play command went out (checking, remuxing, the short wait before playing),
    // stopping means abandoning the preparation: the remux ends after its packet and leaves
    // no copy, and nothing is sent to the device.
    if (!isPlayingFile_ && (isPreparing() || phase_ == Phase::Starting)) {
        ORNXLog(this, QStringLiteral("Stop preparing the file \"%1\"").arg(mediaFileURL_.toLocalFile()));
        cancelPreparation();
        deleteTemporaryMediaFiles();
        dlnaFileURL_.clear();
        showFilePlaybackControls(false, false);
        showFileStreamingStatus(false, false);
        phase_ = Phase::Empty;
        if (auto completion = std::exchange(stopPlaybackCompletionBlock_, nullptr)) completion();
        return;
    }
    if (const auto device = manager_.currentDevice()) {
        ORNXLog(this,
                QStringLiteral("Stop file playback on %1").arg(device->friendlyName().value_or(QString())));
        AnalyticsTracker::trackEvent(QStringLiteral("User stops playing file"), QString());
        commands_.stopMedia(device);
        setIsPlayingFile(false);
    }
    if (Orvantide_DevicesAndMedia::sharedInstance()->transportState() == ORNXDeviceTransportStateStopped) {
        handleMediaFilePlaybackStop();
        return;
    }
    const uint64_t request = ++seekCounter_;
    stopRequest_ = request;
    after(kStopBoundMs, [this, request] {
        if (stopRequest_ != request) return;
        ORNXLog(this,
                QStringLiteral("WARNING: the device did not confirm the stop in time; taken as stopped"));
        handleMediaFilePlaybackStop();
    });
}

void PlayFileVC::handleMediaFilePlaybackStop()
{
    stopRequest_ = 0;
    if (manager_.currentDeviceAlias() == kToshiba) {
        handleFilePlaybackControlsForToshibaTV(true);
    } else {
        showFileStreamingStatus(false, false);
        showFilePlaybackControls(true, false);
        enableTrackPositionSeeking(false);
    }
    phase_ = Phase::Stopped;
    if (auto completion = std::exchange(stopPlaybackCompletionBlock_, nullptr)) completion();
}

// ---- Following the device -------------------------------------------------------------------

void PlayFileVC::transportStateChanged(int32_t state)
{
    refreshFilePlaybackControls();
    // The published state also follows mirroring: only a file this screen sent is handled.
    if (state == ORNXDeviceTransportStateStopped) {
        if (stopRequest_) {
            handleMediaFilePlaybackStop();
        } else if (isPlayingFile_ && sawActiveState_) {
            // The device ended (or dropped) the file by itself: nothing plays any more.
            ORNXLog(this, QStringLiteral("The device stopped playing the file"));
            deviceEndedFile_ = true;
            setIsPlayingFile(false);
            handleMediaFilePlaybackStop();
        }
        return;
    }
    if (!isPlayingFile_) return;
    if (state == ORNXDeviceTransportStatePlaying || state == ORNXDeviceTransportStatePaused ||
        state == ORNXDeviceTransportStateTransitioning || state == ORNXDeviceTransportStateBuffering)
        sawActiveState_ = true;
    if (state == ORNXDeviceTransportStatePlaying) {
        const QString alias = manager_.currentDeviceAlias();
        if (alias == kTCL) {
            handleFilePlaybackControlsForTCLTV();
        } else if (alias == kToshiba) {
            handleFilePlaybackControlsForToshibaTV(false);
        } else {
            showFileStreamingStatus(false, false);
            showFilePlaybackControls(true, true);
            enableTrackPositionSeeking(true);
        }
        phase_ = Phase::Playing;
    } else if (state == ORNXDeviceTransportStatePaused) {
        enableTrackPositionSeeking(false);
        phase_ = Phase::Paused;
    }
}

void PlayFileVC::positionChanged()
{
    const auto api = Orvantide_DevicesAndMedia::sharedInstance();
    const double duration = api->duration();
    if (seekTimer_ || duration <= 0) return;
    const double position = api->trackPosition();
    trackPositionSlider_->setValue(int(position / duration * 100));
    refreshFileTrackPositionField(position);
}

void PlayFileVC::setTrackPosition()
{
    const double position = trackPositionSlider_->sliderPosition() *
                            Orvantide_DevicesAndMedia::sharedInstance()->duration() / 100;
    refreshFileTrackPositionField(position);
    const uint64_t timer = ++seekCounter_;
    seekTimer_ = timer;  // replaces a pending seek: only the last position of a burst is sent
    after(kSeekDelayMs, [this, timer, position] {
        if (seekTimer_ == timer) seekFile(position);
    });
}

void PlayFileVC::seekFile(double position)
{
    ORNXLog(this, QStringLiteral("User seeks file to %1 sec (out of %2 sec)")
                      .arg(position, 0, 'f', 2)
                      .arg(Orvantide_DevicesAndMedia::sharedInstance()->duration(), 0, 'f', 2));
    const auto device = manager_.currentDevice();
    if (!dlnaFileURL_.isEmpty() && device) commands_.seekMedia(device, position);
    seekTimer_ = 0;
}
