#include "app/ui/MirroringScreenVC.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "app/core/AnalyticsTracker.h"
#include "app/core/DMRManager.h"
#include "app/core/MirroringSourceList.h"
#include "app/ui/AppImages.h"
#include "app/ui/MainViewController.h"
#include "app/ui/PortalMirroringSources.h"
#include "app/ui/X11MirroringSources.h"
#include "capture/CaptureEngine.h"
#include "capture/DesktopSession.h"
#include "capture/MirroringEngine.h"
#include "capture/SampleProcessor.h"
#include "capture/ScreenCastSource.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/DetachedWork.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace {

const QString kEnableAudio = QStringLiteral("enableAudio");
const QString kFillTvScreen = QStringLiteral("fillTvScreen");
const QString kVideoStreamHeight = QStringLiteral("videoStreamHeight");
// The icon size of a window entry.
constexpr int kWindowIconSize = 15;
// The source pop-up's room, in characters: a usual window title; a longer one is shortened.
constexpr int kSourcePopupCharacters = 24;

// Each caller keeps its own log budget.
void log(const QString& text, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass("MirroringScreenVC", text, false, site);
}

// The aliases whose stop report is followed by a second look at the state.
bool recheckAfterStop(const QString& alias)
{
    static const QStringList aliases{
        QStringLiteral("SonyTV"),     QStringLiteral("ROKU"),      QStringLiteral("LGDLNATV"),
        QStringLiteral("LGTVNative"), QStringLiteral("ANDROIDTV"), QStringLiteral("FireTV"),
        QStringLiteral("CASTGoogle"), QStringLiteral("CAST"),      QStringLiteral("HisenseTV")};
    return aliases.contains(alias);
}

// A cast the portal shared for a start that no longer comes: closed off the main thread (it
// talks to the portal), and before the process exits.
void discardSharedCast()
{
    orv::DetachedWork::run(QStringLiteral("the discard of a shared screen cast"),
                           [] { ScreenCastSource::shared().discard(); });
}

// The source pop-up: rebuilt each time its list opens. Window titles are other programs'.
class SourcePopup : public ElidingComboBox {
public:
    using ElidingComboBox::ElidingComboBox;
    std::function<void()> aboutToOpen;
    void showPopup() override
    {
        if (aboutToOpen) aboutToOpen();
        QComboBox::showPopup();
    }
};

}  // namespace

MirroringScreenVC::MirroringScreenVC(DMRManager& manager, MainViewController& main,
                                     std::shared_ptr<MirroringSourceProvider> sources,
                                     MirroringStartChecks::Environment environment, QWidget* parent)
    : QWidget(parent), manager_(manager), main_(main), sources_(std::move(sources))
{
    setObjectName(QStringLiteral("MirroringScreenVC"));
    if (!sources_) {
        if (DesktopSession::isWayland())
            sources_ = std::make_shared<PortalMirroringSources>();
        else
            sources_ = std::make_shared<X11MirroringSources>();
    }
    environment.isAudioEnabled = [this] { return isAudioEnabled_; };
    environment.setAudioEnabled = [this](bool enabled) { setIsAudioEnabled(enabled); };
    checks_ = std::make_unique<MirroringStartChecks>(main_, manager_, std::move(environment));

    auto* layout = new QVBoxLayout(this);
    auto* sourceRow = new QHBoxLayout();
    sourceRow->addWidget(new QLabel(tr("Mirror:"), this));
    auto* popup = new SourcePopup(kSourcePopupCharacters, this);
    popup->aboutToOpen = [this] { refreshMirroringSourcePopup(); };
    sourcePopup_ = popup;
    sourcePopup_->setObjectName(QStringLiteral("sourcePopup"));
    connect(sourcePopup_, &QComboBox::activated, this, &MirroringScreenVC::setSource);
    sourceRow->addWidget(sourcePopup_, 1);
    layout->addLayout(sourceRow);

    enableAudioCheckbox_ = new QCheckBox(tr("Enable Sound"), this);
    enableAudioCheckbox_->setObjectName(QStringLiteral("enableAudioCheckbox"));
    connect(enableAudioCheckbox_, &QCheckBox::clicked, this, &MirroringScreenVC::enableAudio);
    layout->addWidget(enableAudioCheckbox_);
    scaleDisplayCheckbox_ = new QCheckBox(tr("Scale Display to Fit the TV Screen"), this);
    scaleDisplayCheckbox_->setObjectName(QStringLiteral("scaleDisplayCheckbox"));
    connect(scaleDisplayCheckbox_, &QCheckBox::clicked, this,
            [](bool ticked) { orv::Settings::standard().setValue(kFillTvScreen, ticked); });
    layout->addWidget(scaleDisplayCheckbox_);
    layout->addStretch(1);

    startStopButton_ = new QPushButton(tr("Start Mirroring"), this);
    startStopButton_->setObjectName(QStringLiteral("startStopButton"));
    startStopButton_->setDefault(true);
    connect(startStopButton_, &QPushButton::clicked, this, &MirroringScreenVC::startOrStopMirroring);
    layout->addWidget(startStopButton_);
    progressIndicator_ = new QProgressBar(this);
    progressIndicator_->setObjectName(QStringLiteral("progressIndicator"));
    progressIndicator_->setRange(0, 0);  // busy
    progressIndicator_->setTextVisible(false);
    progressIndicator_->hide();
    layout->addWidget(progressIndicator_);
    portalWaitLabel_ =
        new QLabel(tr("Waiting for your choice in the desktop's screen sharing prompt…"), this);
    portalWaitLabel_->setObjectName(QStringLiteral("portalWaitLabel"));
    portalWaitLabel_->setWordWrap(true);
    portalWaitLabel_->hide();
    layout->addWidget(portalWaitLabel_);
}

MirroringScreenVC::~MirroringScreenVC()
{
    *alive_ = false;
    if (waitingForPortalChoice_) ScreenCastSource::shared().cancel();
    disableNotifications();
}

// ---- Lifecycle ----------------------------------------------------------------------------------

void MirroringScreenVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!visible_) viewWillAppear();
}

void MirroringScreenVC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (visible_) viewDidDisappear();
}

void MirroringScreenVC::viewWillAppear()
{
    visible_ = true;
    setIsAudioEnabled(orv::Settings::standard().boolValue(kEnableAudio));
    detectAvailableDisplays();
    refresh();
    enableNotifications();
}

void MirroringScreenVC::viewDidDisappear()
{
    visible_ = false;
    disableNotifications();
    displays_.clear();
}

void MirroringScreenVC::enableNotifications()
{
    disableNotifications();
    const auto engine = MirroringEngine::sharedInstance();
    const auto api = Orvantide_DevicesAndMedia::sharedInstance();
    observations_ << connect(
        api.get(), &Orvantide_DevicesAndMedia::transportStateChanged, this,
        [](int32_t state) { log(QStringLiteral("sdkInstance.transportState %1").arg(state)); },
        Qt::DirectConnection);
    observations_ << connect(api.get(), &Orvantide_DevicesAndMedia::transportStateChanged, this,
                             &MirroringScreenVC::handleTVStateChange, Qt::QueuedConnection);
    observations_ << connect(engine.get(), &MirroringEngine::capturedDisplayIDChanged, this,
                             &MirroringScreenVC::capturedDisplayChanged, Qt::QueuedConnection);
    observations_ << connect(engine.get(), &MirroringEngine::capturedWindowNumberChanged, this,
                             &MirroringScreenVC::refreshMirroringSourcePopup, Qt::QueuedConnection);
    observations_ << connect(engine.get(), &MirroringEngine::currentStateChanged, this,
                             &MirroringScreenVC::refresh, Qt::QueuedConnection);
    observations_ << connect(
        &orv::Settings::standard(), &orv::Settings::changed, this,
        [this](const QString& key) {
            if (key == kFillTvScreen) fillTvScreenChanged();
        },
        Qt::QueuedConnection);
    // Displays that come and go.
    observations_ << connect(qGuiApp, &QGuiApplication::screenAdded, this,
                             &MirroringScreenVC::detectAvailableDisplays, Qt::QueuedConnection);
    observations_ << connect(qGuiApp, &QGuiApplication::screenRemoved, this,
                             &MirroringScreenVC::detectAvailableDisplays, Qt::QueuedConnection);
    std::weak_ptr<bool> alive = alive_;
    orv::NotificationCenter::defaultCenter().addObserver(
        this, RendererUnauthorizedDeviceNotification, [this, alive](const orv::Notification& n) {
            orv::MainThread::post([this, alive, info = n.userInfo] {
                if (const auto living = alive.lock(); living && *living && visible_)
                    checks_->showUserDeniedAlertInfo(info);
            });
        });
}

void MirroringScreenVC::disableNotifications()
{
    for (const auto& connection : observations_) disconnect(connection);
    observations_.clear();
    orv::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- Displays and the source pop-up -------------------------------------------------------------

void MirroringScreenVC::detectAvailableDisplays()
{
    const auto found = sources_->activeDisplays();
    if (found.empty()) return;
    displays_ = found;
    const auto engine = MirroringEngine::sharedInstance();
    if (const auto moved = MirroringSourceList::displayAfterChange(displays_, engine->capturedDisplayID(),
                                                                   engine->capturedWindowNumber()))
        engine->setCapturedDisplayID(*moved);
    log(QStringLiteral("%1 found %2 display(s)")
            .arg(QLatin1String("-[MirroringScreenVC detectAvailableDisplays]"))
            .arg(displays_.size()));
}

void MirroringScreenVC::refreshMirroringSourcePopup()
{
    if (sources_->usesPortalPicker()) return refreshPortalSourcePopup();
    const auto engine = MirroringEngine::sharedInstance();
    const auto list = MirroringSourceList::build(displays_, sources_->windowList(),
                                                 engine->capturedDisplayID(), engine->capturedWindowNumber());
    QSignalBlocker block(sourcePopup_);
    sourcePopup_->clear();
    // Every entry has an icon, so the titles line up whatever the icon theme holds.
    const QIcon monitor = AppImages::themed(QStringLiteral("video-display"), QStringLiteral("display"));
    const QIcon windowApp =
        AppImages::themed(QStringLiteral("application-x-executable"), QStringLiteral("window"));
    for (const auto& entry : list.entries) {
        switch (entry.kind) {
            case MirroringSourceList::Kind::Display:
                sourcePopup_->addEntry(monitor, entry.title, QVariant::fromValue<qlonglong>(entry.tag));
                break;
            case MirroringSourceList::Kind::Separator:
                sourcePopup_->insertSeparator(sourcePopup_->count());
                break;
            case MirroringSourceList::Kind::Window: {
                QIcon icon = windowApp;
                if (!entry.iconPixels.empty()) {
                    const QImage image(reinterpret_cast<const uchar*>(entry.iconPixels.data()),
                                       entry.iconWidth, entry.iconHeight, QImage::Format_ARGB32);
                    icon = QIcon(QPixmap::fromImage(image.scaled(
                        kWindowIconSize, kWindowIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
                }
                sourcePopup_->addEntry(icon, entry.title, QVariant::fromValue<qlonglong>(entry.tag));
                break;
            }
        }
    }
    sourcePopup_->setCurrentIndex(list.selected ? int(*list.selected) : -1);
    if (list.fallbackDisplayID) {
        // Only real changes are stored: each one rebuilds this list again.
        if (engine->capturedWindowNumber() != -1) engine->setCapturedWindowNumber(-1);
        if (engine->capturedDisplayID() != *list.fallbackDisplayID)
            engine->setCapturedDisplayID(*list.fallbackDisplayID);
        // The list shows the source the engine now has: the first display.
        if (!displays_.empty()) sourcePopup_->setCurrentIndex(0);
    }
}

int MirroringScreenVC::separatorIndex() const
{
    for (int i = 0; i < sourcePopup_->count(); ++i)
        if (sourcePopup_->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator"))
            return i;
    return -1;
}

void MirroringScreenVC::setSource(int index)
{
    if (sources_->usesPortalPicker()) return choosePortalSource(index);
    const auto engine = MirroringEngine::sharedInstance();
    const int64_t previousWindow = engine->capturedWindowNumber();
    const auto capture = engine->captureEngine();
    if (capture) capture->stopScreenCapture();
    const int separator = separatorIndex();
    if (index < 0 || separator < 0 || index == separator || index >= sourcePopup_->count()) {
        log(QStringLiteral("WARNING: item = %1, itemIndex = %2, separatorIndex = %3 in %4")
                .arg(index >= 0 && index < sourcePopup_->count() ? sourcePopup_->itemText(index)
                                                                 : QStringLiteral("(null)"),
                     QString::number(index), QString::number(separator),
                     QLatin1String("-[MirroringScreenVC setSource:]")));
        engine->setCapturedDisplayID(0);
        engine->setCapturedWindowNumber(-1);
        return;
    }
    const int64_t tag = sourcePopup_->itemData(index).toLongLong();
    const auto processor = engine->sampleProcessor();
    bool marginChanged = false;
    if (index < separator) {
        engine->setCapturedDisplayID(uint32_t(tag));
        engine->setCapturedWindowNumber(-1);
        log(QStringLiteral("Mirroring source changed to the display with ID %1").arg(tag));
        if (capture) capture->startScreenCapture();
        if (previousWindow != -1 && processor && engine->isMirroring()) {
            log(QStringLiteral(
                "Mirroring source changed from an app window to a display; decrease acceleration margin"));
            processor->increaseAccelerationMarginBy(-kWindowAccelerationMargin);
            marginChanged = true;
        }
    } else {
        engine->setCapturedWindowNumber(tag);
        engine->setCapturedDisplayID(0);
        // The screen capture stays stopped: a window comes as single-window pictures.
        log(QStringLiteral("Mirroring source changed to the window number %1").arg(tag));
        if (previousWindow == -1 && processor && engine->isMirroring()) {
            log(QStringLiteral(
                "Mirroring source changed from a display to an app window; increase acceleration margin"));
            processor->increaseAccelerationMarginBy(kWindowAccelerationMargin);
            marginChanged = true;
        }
    }
    if (marginChanged && manager_.currentDevice() &&
        manager_.currentDeviceAlias() == QLatin1String("LGTVNative"))
        engine->restartMirroringOrStartIfIdle(false);
}

// ---- Wayland: the portal's picker ----------------------------------------------------------------

void MirroringScreenVC::refreshPortalSourcePopup()
{
    const auto engine = MirroringEngine::sharedInstance();
    // Every portal source is captured as a continuous stream, like a display.
    if (engine->capturedWindowNumber() != -1) engine->setCapturedWindowNumber(-1);
    QSignalBlocker block(sourcePopup_);
    sourcePopup_->clear();
    const QString chosen = ScreenCastSource::shared().chosenSourceName();
    if (!chosen.isEmpty())
        sourcePopup_->addEntry(AppImages::themed(QStringLiteral("video-display"), QStringLiteral("display")),
                               chosen, QVariant::fromValue<qlonglong>(engine->capturedDisplayID()));
    sourcePopup_->insertSeparator(sourcePopup_->count());
    sourcePopup_->addItem(tr("Choose a screen or window…"), QVariant::fromValue(kPortalPickerTag));
    // Nothing chosen yet: the entry that chooses is what the box shows (choosing it again
    // still opens the picker, as the list acts on every activation).
    sourcePopup_->setCurrentIndex(chosen.isEmpty() ? sourcePopup_->count() - 1 : 0);
}

void MirroringScreenVC::choosePortalSource(int index)
{
    if (index < 0 || index >= sourcePopup_->count() ||
        sourcePopup_->itemData(index).toLongLong() != kPortalPickerTag)
        return;  // the chosen source again: nothing changes
    // The running cast ends before the picker opens a new one; the capture restarts with the
    // new choice (or the old one when the user cancels).
    if (const auto capture = MirroringEngine::sharedInstance()->captureEngine()) capture->stopScreenCapture();
    log(QStringLiteral("The user opens the desktop portal's picker"));
    startProgressIndicator();
    std::weak_ptr<bool> alive = alive_;
    // The portal waits for the user: off the main thread, the answer comes back to it.
    orv::DetachedWork::run(QStringLiteral("the portal's picker"), [this, alive] {
        const auto result = ScreenCastSource::shared().choose();
        const bool chosen = result.outcome == ScreenCastPortal::Outcome::Started;
        orv::MainThread::post([this, alive, chosen, error = result.error] {
            if (alive.lock()) portalSourceChosen(chosen, error);
        });
    });
}

// The desktop's prompt may stay open for minutes: the portal is asked off the main thread, so
// the window stays responsive, and the answer comes back to it. A cast shared meanwhile is
// kept for the engine's start, which then does not ask again.
void MirroringScreenVC::waitForPortalChoiceThenStart()
{
    waitingForPortalChoice_ = true;
    const uint64_t number = ++portalWaitNumber_;
    showPortalWait();
    log(QStringLiteral("Waiting for the user's choice in the desktop portal's prompt"));
    std::weak_ptr<bool> alive = alive_;
    // A Stop before the thread has asked the portal ends that wait too.
    const uint64_t announced = ScreenCastSource::shared().announceWait();
    orv::DetachedWork::run(
        QStringLiteral("the wait for the portal's prompt"), [this, alive, number, announced] {
            const auto result = ScreenCastSource::shared().prepare(announced);
            const bool shared = result.outcome == ScreenCastPortal::Outcome::Started;
            orv::MainThread::post([this, alive, number, shared, error = result.error] {
                const auto living = alive.lock();
                if (!living || !*living || number != portalWaitNumber_ || !waitingForPortalChoice_) {
                    // Stopped meanwhile: a cast shared all the same is not kept for a later start.
                    if (shared) discardSharedCast();
                    return;
                }
                portalChoiceAnswered(shared, error);
            });
        });
}

void MirroringScreenVC::portalChoiceAnswered(bool shared, const QString& error)
{
    waitingForPortalChoice_ = false;
    portalWaitLabel_->hide();
    const auto device = manager_.currentDevice();
    if (!shared) {
        log(QStringLiteral("WARNING: the desktop did not share a screen: %1").arg(error));
        refresh();
        orv::Notification notification;
        notification.name = MirroringEngineErrorNotification;
        notification.object = MirroringEngine::sharedInstance();
        notification.userInfo.insert(QStringLiteral("ErrorCode"),
                                     MirroringEngine::MirroringErrorScreenCaptureFailed);
        orv::NotificationCenter::defaultCenter().post(notification);
        return;
    }
    refreshMirroringSourcePopup();
    if (!device) {
        discardSharedCast();
        return refresh();
    }
    startProgressIndicator();
    checks_->checkPlayerAndStartMirroringOnDevice(device);
}

void MirroringScreenVC::stopWaitingForPortalChoice()
{
    if (!waitingForPortalChoice_) return;
    log(QStringLiteral("User stops waiting for the desktop portal's prompt"));
    waitingForPortalChoice_ = false;
    ScreenCastSource::shared().cancel();  // the prompt closes; the answer is not used
    portalWaitLabel_->hide();
    refresh();
}

void MirroringScreenVC::showPortalWait()
{
    startStopButton_->setText(tr("Stop Mirroring"));
    startStopButton_->show();
    progressIndicator_->hide();
    portalWaitLabel_->show();
    enableAudioCheckbox_->setEnabled(false);
    scaleDisplayCheckbox_->setEnabled(false);
    sourcePopup_->setEnabled(false);
}

void MirroringScreenVC::portalSourceChosen(bool chosen, const QString& error)
{
    const auto engine = MirroringEngine::sharedInstance();
    if (chosen)
        log(QStringLiteral("Mirroring source changed to %1")
                .arg(ScreenCastSource::shared().chosenSourceName()));
    else
        log(QStringLiteral("WARNING: no source was chosen in the desktop portal's picker: %1").arg(error));
    const auto capture = engine->captureEngine();
    if (capture && engine->isMirroring() && !capture->startScreenCapture())
        engine->stopMirroringWithError(MirroringEngine::MirroringErrorScreenCaptureFailed);
    refresh();
}

// ---- Controls -------------------------------------------------------------------------------------

void MirroringScreenVC::refresh()
{
    refreshMirroringSourcePopup();
    refreshScreenMirroringControls();
    turnSoundOffWithoutDriver();
}

void MirroringScreenVC::turnSoundOffWithoutDriver()
{
    // One question at a time: the refreshes that come meanwhile (a server that does not answer
    // holds each for its time limit) are answered by one more question after it.
    if (driverQuestionAsked_) {
        driverQuestionOwed_ = true;
        return;
    }
    driverQuestionAsked_ = true;
    checks_->askDriverState([this, clicks = soundClicks_](const MirroringStartChecks::DriverState& driver) {
        driverQuestionAsked_ = false;
        // A click on the box after the question holds over its answer; a server that did not
        // answer said nothing of the device.
        if (driver.answered && !driver.installed && clicks == soundClicks_) setIsAudioEnabled(false);
        if (std::exchange(driverQuestionOwed_, false)) turnSoundOffWithoutDriver();
    });
}

void MirroringScreenVC::refreshScreenMirroringControls()
{
    if (waitingForPortalChoice_) return showPortalWait();
    const int32_t state = MirroringEngine::sharedInstance()->currentState();
    if (state == MirroringEngine::MirroringEngineStateStarting ||
        state == MirroringEngine::MirroringEngineStateStopping)
        return startProgressIndicator();
    startStopButton_->setText(state == MirroringEngine::MirroringEngineStateMirroring
                                  ? tr("Stop Mirroring")
                                  : tr("Start Mirroring"));
    startStopButton_->show();
    progressIndicator_->hide();
    enableAudioCheckbox_->setEnabled(true);
    scaleDisplayCheckbox_->setEnabled(true);
    sourcePopup_->setEnabled(true);
    scaleDisplayCheckbox_->setChecked(orv::Settings::standard().boolValue(kFillTvScreen));
}

void MirroringScreenVC::startProgressIndicator()
{
    startStopButton_->hide();
    progressIndicator_->show();
    enableAudioCheckbox_->setEnabled(false);
    scaleDisplayCheckbox_->setEnabled(false);
    sourcePopup_->setEnabled(false);
}

void MirroringScreenVC::startOrStopMirroring()
{
    if (waitingForPortalChoice_) return stopWaitingForPortalChoice();
    const auto device = manager_.currentDevice();
    if (!device) {
        log(QStringLiteral("ERROR: %1 called without a device")
                .arg(QLatin1String("-[MirroringScreenVC startOrStopMirroring:]")));
        return;
    }
    const auto engine = MirroringEngine::sharedInstance();
    const QString name = device->friendlyName().value_or(QString());
    if (engine->currentState() == MirroringEngine::MirroringEngineStateIdle) {
        refreshMirroringSourcePopup();
        if (orv::Settings::standard().boolValue(kFillTvScreen)) {
            orv::Settings::standard().setValue(kFillTvScreen, false);  // every session starts unscaled
            scaleDisplayCheckbox_->setChecked(false);
        }
        startProgressIndicator();
        log(QStringLiteral("User starts mirroring %1 to %2")
                .arg(engine->capturedWindowNumber() != -1 ? QStringLiteral("an application window")
                                                          : QStringLiteral("a display"),
                     name));
        AnalyticsTracker::trackEvent(QStringLiteral("User starts mirroring"), {});
        if (sources_->usesPortalPicker()) return waitForPortalChoiceThenStart();
        checks_->checkPlayerAndStartMirroringOnDevice(device);
        return;
    }
    log(QStringLiteral("User stops mirroring at %1").arg(name));
    AnalyticsTracker::trackEvent(QStringLiteral("User stops mirroring"), {});
    engine->stopMirroringWithCompletionBlock({});
}

// ---- Sound --------------------------------------------------------------------------------------

void MirroringScreenVC::enableAudio(bool ticked)
{
    const uint64_t click = ++soundClicks_;
    if (isAudioEnabled_ && !ticked) return setIsAudioEnabled(false);
    if (isAudioEnabled_ || !ticked) return;
    // Whether the virtual device is there is the sound server's answer, which may be slow to
    // come; the box keeps the tick meanwhile.
    checks_->askDriverState([this, click](const MirroringStartChecks::DriverState& driver) {
        // The answer belongs to its own click: any click after it holds, and a later tick
        // acts on its own answer.
        if (click != soundClicks_ || isAudioEnabled_ || !enableAudioCheckbox_->isChecked()) return;
        if (!driver.answered) {
            enableAudioCheckbox_->setChecked(false);
            return checks_->showSoundServerUnansweredAlert(driver);
        }
        audioDriverChecked(driver.valid, driver.installed);
    });
}

void MirroringScreenVC::audioDriverChecked(bool valid, bool installed)
{
    if (!valid) {
        checks_->showEnableAudioHelp(installed);
        enableAudioCheckbox_->setChecked(false);
        return;
    }
    if (checks_->isAudioDeviceAccessAuthorized()) return setIsAudioEnabled(true);
    std::weak_ptr<bool> alive = alive_;
    checks_->authorizeAudioDeviceAccessWithCompletionBlock([this, alive](bool granted) {
        orv::MainThread::post([this, alive, granted] {
            const auto living = alive.lock();
            if (!living || !*living) return;
            enableAudioCheckbox_->setChecked(isAudioEnabled_);
            if (granted) setIsAudioEnabled(true);
        });
    });
}

void MirroringScreenVC::setIsAudioEnabled(bool enabled)
{
    const bool changed = enabled != isAudioEnabled_;
    isAudioEnabled_ = enabled;
    orv::Settings::standard().setValue(kEnableAudio, enabled);
    enableAudioCheckbox_->setChecked(enabled);
    log(QStringLiteral("%1 the system audio")
            .arg(enabled ? QStringLiteral("Enable") : QStringLiteral("Disable")));
    const auto engine = MirroringEngine::sharedInstance();
    const auto capture = engine->captureEngine();
    const auto processor = engine->sampleProcessor();
    if (!changed || !engine->isMirroring() || !capture || !processor) return;
    // The sound server may hang: it is asked on the capture's sound queue, in the order of the
    // clicks, never from the window. The box already shows the user's choice.
    CaptureEngine::runSoundControl([capture, processor, enabled] {
        capture->changeAudioCapture(enabled);
        processor->restartAudio();  // captured or silent sound
    });
}

// ---- Following the engine and the television -------------------------------------------------

void MirroringScreenVC::capturedDisplayChanged()
{
    refreshMirroringSourcePopup();
    const auto engine = MirroringEngine::sharedInstance();
    if (engine->currentState() == MirroringEngine::MirroringEngineStateIdle) return;
    engine->defineTargetStreamResolution();
    const qint64 height = orv::Settings::standard().integerValue(kVideoStreamHeight);
    const auto processor = engine->sampleProcessor();
    const qint64 current = processor ? qint64(processor->videoSettings().height) : 0;
    if (height < current) {
        log(QStringLiteral(
                "Mirrored display has changed to a smaller one %1, restart stream with a lower resolution")
                .arg(engine->capturedDisplayID()));
        engine->restartMirroringOrStartIfIdle(false);
    }
}

void MirroringScreenVC::fillTvScreenChanged()
{
    const bool on = orv::Settings::standard().boolValue(kFillTvScreen);
    log(QStringLiteral("\"Scale Display to Fit the TV Screen\" is %1")
            .arg(on ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    const auto engine = MirroringEngine::sharedInstance();
    const auto capture = engine->captureEngine();
    if (engine->isMirroring() && capture && capture->isCapturing()) {
        log(QStringLiteral("Restart screen capture"));
        capture->stopScreenCapture();
        capture->startScreenCapture();
    }
}

void MirroringScreenVC::handleTVStateChange()
{
    const QString alias = manager_.currentDevice() ? manager_.currentDeviceAlias() : QString();
    auto check = [this, alias] {
        if (Orvantide_DevicesAndMedia::sharedInstance()->transportState() != ORNXDeviceTransportStatePlaying)
            return;
        if (alias == QLatin1String("LGTVNative") && mirroringStarted_) return;
        mirroringStarted_ = true;
        main_.closePopover();
    };
    if (recheckAfterStop(alias) &&
        Orvantide_DevicesAndMedia::sharedInstance()->transportState() == ORNXDeviceTransportStateStopped) {
        mirroringStarted_ = false;
        QTimer::singleShot(kRecheckAfterStopMs, this, check);
        return;
    }
    QTimer::singleShot(0, this, check);
}

// ---- Status ---------------------------------------------------------------------------------------

QString MirroringScreenVC::statusDescription(int32_t engineState, const std::optional<QString>& deviceName,
                                             double mirroringDuration)
{
    QString word = tr("Mirroring");
    if (engineState == MirroringEngine::MirroringEngineStateStarting) word = tr("Starting");
    if (engineState == MirroringEngine::MirroringEngineStateStopping) word = tr("Stopping");
    const auto seconds = int64_t(std::floor(std::max(0.0, mirroringDuration)));
    const auto twoDigits = [](int64_t n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    return QStringLiteral("%1 %2 (%3:%4:%5)")
        .arg(word, deviceName.value_or(QString()), twoDigits((seconds / 3600) % 100),
             twoDigits((seconds / 60) % 60), twoDigits(seconds % 60));
}

QString MirroringScreenVC::appStatusDescription() const
{
    const auto engine = MirroringEngine::sharedInstance();
    const auto device = manager_.currentDevice();
    if (engine->currentState() == MirroringEngine::MirroringEngineStateIdle || !device) return {};
    return statusDescription(engine->currentState(), device->friendlyName(), engine->mirroringDuration());
}
