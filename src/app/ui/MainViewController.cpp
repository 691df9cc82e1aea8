#include "app/ui/MainViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "app/core/AppDelegate.h"
#include "app/core/AppEndpoints.h"
#include "app/core/ConnectionDeniedNotice.h"
#include "app/core/DMRManager.h"
#include "app/core/DeviceAlertTexts.h"
#include "app/core/DeviceMenuTitles.h"
#include "app/core/MediaConverter.h"
#include "app/core/SamsungConnectingMessage.h"
#include "app/core/UpdateFeed.h"
#include "app/ui/AppImages.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/LaunchWindow.h"
#include "app/ui/MirrorIOSViewController.h"
#include "app/ui/MirroringScreenVC.h"
#include "app/ui/PlayFileVC.h"
#include "capture/DesktopSession.h"
#include "capture/MirroringEngine.h"
#include "capture/ScreenCastSource.h"
#include "facade/Orvantide.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace {
MainViewController* theInstance = nullptr;

// The popover's size: room for the device pop-up, the tabs and an alert's text.
constexpr int kPopoverWidth = 420;
constexpr int kPopoverHeight = 480;
// The device pop-up's room, in characters: a usual name; a longer one is shortened.
constexpr int kDevicePopupCharacters = 20;
// Distance between the tray icon and the popover.
constexpr int kAnchorGap = 4;
// Connection permission states a client reports (ORNXRendererDevice).
constexpr int32_t kPermissionDenied = 2;
constexpr int32_t kPinRejected = 3;

// Each caller keeps its own log budget.
void log(const QString& text, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass("MainViewController", text, false, site);
}

bool isSamsungAlias(const std::optional<QString>& alias)
{
    return alias == QStringLiteral("SamsungTV") || alias == QStringLiteral("SamsungTVNative");
}
}  // namespace

MainViewController* MainViewController::instance()
{
    return theInstance;
}

void MainViewController::setInstance(MainViewController* controller)
{
    theInstance = controller;
}

MainViewController::MainViewController(DMRManager& manager, QWidget* parent)
    : MainViewController(manager, PlayFileVC::sdkCommands(), parent)
{
}

MainViewController::MainViewController(DMRManager& manager, PlayFileVC::Commands fileCommands,
                                       QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), manager_(manager)
{
    setObjectName(QStringLiteral("popover"));
    setWindowTitle(AppDelegate::applicationName());
    resize(kPopoverWidth, kPopoverHeight);
    buildInterface(std::move(fileCommands));

    connectingMessage_ = std::make_unique<SamsungConnectingMessage>(
        orv::MainThread::runner(), SamsungConnectingMessage::Hooks{
                                       [this] { return manager_.currentDevice() != nullptr; },
                                       [this](const AlertSpec& spec, std::function<void(int)> done) {
                                           showAlert(spec, {}, std::move(done));
                                       },
                                       [this] { refreshMainSubviewForcingSwitch(true); },
                                   });

    connect(
        &manager_, &DMRManager::currentDeviceChanged, this,
        [this] { refreshMainSubviewForcingSwitch(false); }, Qt::QueuedConnection);
    connect(
        &manager_, &DMRManager::supportedDevicesChanged, this,
        [this] {
            log(QStringLiteral("Supported device list has changed, refresh the target device popup"));
            const auto devices = manager_.supportedDevices();
            if (!manager_.currentDevice() && !devices.empty()) {
                manager_.setCurrentDevice(devices.front());
                if (isSamsungAlias(devices.front()->alias()))
                    samsungConnectProductCap_ = devices.front()->productCap();
            }
            refreshDevicesPopup();
        },
        Qt::QueuedConnection);
    const auto engine = MirroringEngine::sharedInstance();
    connect(
        engine.get(), &MirroringEngine::currentStateChanged, this, [this] { refreshAppStatus(); },
        Qt::QueuedConnection);
    connect(
        engine.get(), &MirroringEngine::mirroringDurationChanged, this, [this] { refreshAppStatus(); },
        Qt::QueuedConnection);
    const auto api = Orvantide_DevicesAndMedia::sharedInstance();
    connect(
        api.get(), &Orvantide_DevicesAndMedia::transportStateChanged, this,
        [this] { transportStateChanged(); }, Qt::QueuedConnection);
    connect(
        api.get(), &Orvantide_DevicesAndMedia::trackPositionChanged, this,
        [this] { transportStateChanged(); }, Qt::QueuedConnection);

    auto& center = orv::NotificationCenter::defaultCenter();
    std::weak_ptr<bool> alive = alive_;
    auto onMain = [this, alive](std::function<void(MainViewController&)> work) {
        orv::MainThread::post([this, alive, work] {
            if (const auto living = alive.lock(); living && *living) work(*this);
        });
    };
    center.addObserver(this, MirroringEngineErrorNotification, [onMain](const orv::Notification& n) {
        onMain([info = n.userInfo](MainViewController& c) { c.onMirroringEngineError(info); });
    });
    center.addObserver(this, RendererUnauthorizedDeviceNotification, [onMain](const orv::Notification& n) {
        onMain([info = n.userInfo](MainViewController& c) { c.onUserDenied(info); });
    });
    center.addObserver(this, ORNXNetworkingWiFiAvailabilityChangedNotification,
                       [onMain](const orv::Notification&) {
                           onMain([](MainViewController& c) { c.refreshNetworkState(); });
                       });

    tabView_->setCurrentIndex(
        orv::Settings::standard().value(QStringLiteral("lastUsedMainWindowTab")).toInt() == 1 ? 1 : 0);
    lastTab_ = tabView_->currentIndex();
    refreshNetworkState();
    refreshDevicesPopup();
    refreshAppStatus();
    refreshMainSubviewForcingSwitch(false);
}

MainViewController::~MainViewController()
{
    *alive_ = false;
    delete launchWindow_;  // a window of its own
    disableCurrentDeviceObserver();
    orv::NotificationCenter::defaultCenter().removeObserver(this);
    if (theInstance == this) theInstance = nullptr;
}

void MainViewController::buildInterface(PlayFileVC::Commands fileCommands)
{
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout();
    auto* appName = new QLabel(AppDelegate::applicationName(), this);
    appName->setObjectName(QStringLiteral("appNameField"));
    QFont bold = appName->font();
    bold.setBold(true);
    appName->setFont(bold);
    header->addWidget(appName);
    devicePopup_ = new ElidingComboBox(kDevicePopupCharacters, this);
    devicePopup_->setObjectName(QStringLiteral("devicePopup"));
    connect(devicePopup_, &QComboBox::activated, this, &MainViewController::targetDeviceDidChange);
    header->addWidget(devicePopup_, 1);
    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("appMenuButton"));
    menuButton_->setText(QStringLiteral("\u2630"));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    header->addWidget(menuButton_);
    layout->addLayout(header);

    container_ = new QWidget(this);
    container_->setObjectName(QStringLiteral("currentSubviewContainer"));
    stack_ = new QStackedLayout(container_);
    layout->addWidget(container_, 1);

    mainContent_ = new QWidget(container_);
    mainContent_->setObjectName(QStringLiteral("mainContentSubview"));
    auto* mainLayout = new QVBoxLayout(mainContent_);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    tabView_ = new QTabWidget(mainContent_);
    tabView_->setObjectName(QStringLiteral("tabView"));
    mirroringScreen_ = new MirroringScreenVC(manager_, *this, {}, {}, tabView_);
    tabView_->addTab(mirroringScreen_, tr("Screen Mirroring"));
    playFile_ = new PlayFileVC(manager_, MediaConverter::sharedInstance(), std::move(fileCommands), tabView_);
    connect(playFile_, &PlayFileVC::isPlayingFileChanged, this, [this] { refreshAppStatus(); });
    tabView_->addTab(playFile_, tr("Play Files"));
    connect(tabView_, &QTabWidget::currentChanged, this, &MainViewController::tabChanged);
    mainLayout->addWidget(tabView_);
    stack_->addWidget(mainContent_);

    helpView_ = new QWidget(container_);
    helpView_->setObjectName(QStringLiteral("deviceDetectionHelpSubview"));
    auto* helpLayout = new QVBoxLayout(helpView_);
    helpField_ = new QLabel(helpView_);
    helpField_->setObjectName(QStringLiteral("deviceDetectionHelpField"));
    helpField_->setWordWrap(true);
    helpLayout->addWidget(helpField_);
    helpLayout->addStretch(1);
    stack_->addWidget(helpView_);

    // Holds device and file names; shortened in the middle, so a session's time stays in sight.
    appStatusField_ = new ElidedLabel(this, Qt::ElideMiddle);
    appStatusField_->setObjectName(QStringLiteral("appStatusField"));
    layout->addWidget(appStatusField_);
    buildMenu();
}

void MainViewController::buildMenu()
{
    appMenu_ = new QMenu(this);
    appMenu_->addAction(tr("About %1").arg(AppDelegate::applicationName()), this,
                        [this] { emit aboutRequested(); });
    appMenu_->addAction(tr("Submit Diagnostic Information…"), this, [this] { emit diagnosticsRequested(); });
    QAction* mirrorIOS = appMenu_->addAction(tr("Mirror iPhone or iPad…"), this,
                                             [this] { MirrorIOSViewController::showView(*this); });
    mirrorIOS->setObjectName(QStringLiteral("miMirrorIOS"));
    if (UpdateFeed::isConfigured()) {
        QAction* check = appMenu_->addAction(tr("Check for Updates…"), this, [this] { checkForUpdates(); });
        // Checking is for idle moments only, as a found update asks for a restart.
        connect(appMenu_, &QMenu::aboutToShow, check, [this, check] { check->setEnabled(isIdle()); });
    }
    const QString support =
        orv::Settings::standard().value(QString::fromLatin1(AppEndpoints::kSupportPageURL)).toString();
    const QUrl supportURL(support);
    if (supportURL.isValid() &&
        (supportURL.scheme() == QLatin1String("https") || supportURL.scheme() == QLatin1String("http")))
        appMenu_->addAction(tr("Support…"), this, [supportURL] { QDesktopServices::openUrl(supportURL); });
    appMenu_->addSeparator();
    appMenu_->addAction(tr("Close Window"), this, [this] { closePopover(); });
    QAction* quit = appMenu_->addAction(tr("Quit %1").arg(AppDelegate::applicationName()), this,
                                        [this] { emit quitRequested(); });
    quit->setObjectName(QStringLiteral("miQuit"));
    menuButton_->setMenu(appMenu_);
}

void MainViewController::checkForUpdates()
{
    closePopover();
    std::weak_ptr<bool> alive = alive_;
    UpdateFeed::check([this, alive](std::optional<UpdateFeed::Release> release, bool failed) {
        const auto living = alive.lock();
        if (!living || !*living) return;
        if (release) return offerUpdate(*release);
        AlertSpec spec;
        spec.style = AlertSpec::Informational;
        spec.title = failed ? tr("The update check failed") : tr("You're up to date!");
        spec.message = failed ? tr("The list of versions could not be read. Please try again later.")
                              : tr("%1 %2 is the newest version.")
                                    .arg(AppDelegate::applicationName(), AppDelegate::applicationVersion());
        showAlert(spec);
    });
}

void MainViewController::offerUpdate(const UpdateFeed::Release& release)
{
    AlertSpec spec;
    spec.style = AlertSpec::Informational;
    spec.title = tr("%1 %2 is available").arg(AppDelegate::applicationName(), release.version);
    spec.message = tr("You have version %1. The new version can be downloaded from our website.")
                       .arg(AppDelegate::applicationVersion());
    spec.buttons = {tr("Open Download Page"), tr("Later")};
    const QUrl page = release.page;
    showAlert(spec, {}, [this, page](int code) {
        if (code == AlertSpec::kFirstButtonCode) QDesktopServices::openUrl(page);
        refreshMainSubviewForcingSwitch(true);
    });
}

// ---- Popover --------------------------------------------------------------------------------

void MainViewController::placeWindow()
{
    const QRect anchor = anchorProvider_ ? anchorProvider_() : QRect();
    const QPoint at = anchor.isValid() && !anchor.isEmpty() ? anchor.bottomLeft() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, kPopoverWidth, kPopoverHeight);
    QPoint topLeft(at.x() - width() / 2, at.y() + kAnchorGap);
    // A tray at the bottom of the screen: open upwards.
    if (topLeft.y() + height() > area.bottom())
        topLeft.setY((anchor.isValid() && !anchor.isEmpty() ? anchor.top() : at.y()) - height() - kAnchorGap);
    move(onScreen(topLeft, area));
}

QPoint MainViewController::onScreen(QPoint topLeft, const QRect& area) const
{
    topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
    return topLeft;
}

void MainViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A size that changes while shown (another subview's controls) keeps every control on the
    // screen.
    if (!isVisible() || !screen()) return;
    const QPoint at = onScreen(pos(), screen()->availableGeometry());
    if (at != pos()) move(at);
}

void MainViewController::showPopover()
{
    if (launchWindow_) launchWindow_->deleteLater();
    launchWindow_ = nullptr;
    if (isVisible()) return;
    refreshAppStatus();
    refreshMainSubviewForcingSwitch(false);
    // Placed at the size its controls give it.
    layout()->activate();
    placeWindow();
    show();
    raise();
    activateWindow();
}

void MainViewController::closePopover()
{
    if (isVisible()) hide();
}

void MainViewController::toggleMainWindowPopover()
{
    if (isVisible()) return closePopover();
    showPopover();
    const QWidget* current = currentSubview();
    if (isIdle() && (current == mainContent_ || current == helpView_)) emit popoverOpenedWhileIdle();
}

void MainViewController::showLaunchWindow()
{
    if (isVisible()) return;
    const QRect anchor = anchorProvider_ ? anchorProvider_() : QRect();
    QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    if (!launchWindow_) {
        launchWindow_ = new LaunchWindow();
        connect(launchWindow_, &LaunchWindow::clicked, this, &MainViewController::showPopover);
    }
    launchWindow_->move(LaunchWindow::origin(anchor, launchWindow_->size(), screen->availableGeometry()));
    launchWindow_->show();
    launchWindow_->raise();
}

void MainViewController::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the popover, as a popover does (a pop-up list or menu takes it first).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closePopover();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainViewController::refreshNetworkState()
{
    const bool available =
        networkAvailable_ ? networkAvailable_() : ORNXNetworking::instance().wifiAvailable();
    helpField_->setText(
        available ? tr("<b>Looking for TVs and streaming players…</b><p>Make sure the TV is switched on and "
                       "connected to the same network as this computer. Devices appear here as soon as they "
                       "answer.</p>")
                  : tr("<b>No usable network found</b><p>Connect this computer to the network your TV is on, "
                       "by cable or Wi-Fi. Devices appear here as soon as they answer.</p>"));
}

void MainViewController::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // An outside click closes the popover, unless an alert waits for an answer.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !alert_ &&
        !QApplication::activePopupWidget() && !QApplication::activeModalWidget()) {
        const QWidget* current = currentSubview();
        if (current == mainContent_ || current == helpView_) closePopover();
    }
}

// ---- Current subview ------------------------------------------------------------------------

QWidget* MainViewController::currentSubview() const
{
    return stack_->currentWidget();
}

void MainViewController::showCurrentSubview(QWidget* view)
{
    if (!view || view == currentSubview()) return;
    QWidget* previous = currentSubview();
    if (stack_->indexOf(view) < 0) stack_->addWidget(view);
    stack_->setCurrentWidget(view);
    // A replaced alert is gone for good (its completion is never called).
    if (auto* old = qobject_cast<EmbeddedAlert*>(previous)) {
        stack_->removeWidget(old);
        old->deleteLater();
    }
}

void MainViewController::refreshMainSubviewForcingSwitch(bool force)
{
    QWidget* current = currentSubview();
    if (!manager_.currentDevice()) {
        if (current && current != mainContent_ && !force) return;
        Orvantide::reloadDevices();
        showCurrentSubview(helpView_);
    } else {
        if (current && current != helpView_ && !force) return;
        showCurrentSubview(mainContent_);
    }
}

// ---- Device pop-up --------------------------------------------------------------------------

void MainViewController::refreshDevicesPopup()
{
    refreshingPopup_ = true;
    devicePopup_->clear();
    const auto devices = manager_.supportedDevices();
    std::vector<DeviceMenuTitles::Device> entries;
    for (const auto& device : devices)
        entries.push_back({device->friendlyName(), device->mrType(), device->uuid().value_or(QString())});
    const auto current = manager_.currentDevice();
    for (const auto& item : DeviceMenuTitles::titlesFor(entries)) {
        const auto& device = devices[item.device];
        const QIcon icon = AppImages::named(
            DeviceMenuTitles::imageNameFor(device->mrType(), device->alias().value_or(QString())));
        devicePopup_->addEntry(icon, item.title, QVariant::fromValue(static_cast<qulonglong>(item.device)));
        if (device == current) devicePopup_->setCurrentIndex(devicePopup_->count() - 1);
    }
    devicePopupDevices_ = devices;
    refreshingPopup_ = false;
}

void MainViewController::targetDeviceDidChange(int index)
{
    if (refreshingPopup_ || index < 0) return;
    const size_t at = devicePopup_->itemData(index).toULongLong();
    if (at >= devicePopupDevices_.size()) return;
    const auto chosen = devicePopupDevices_[at];
    if (chosen == manager_.currentDevice()) return;
    stopActivitiesThen([this, chosen] {
        manager_.setCurrentDevice(chosen);
        if (isSamsungAlias(chosen->alias())) samsungConnectProductCap_ = chosen->productCap();
        refreshDevicesPopup();
    });
}

// ---- Tabs -----------------------------------------------------------------------------------

void MainViewController::tabChanged(int index)
{
    if (index == lastTab_) return;
    if (!isIdle()) {
        const int wanted = index;
        {
            QSignalBlocker block(tabView_);
            tabView_->setCurrentIndex(lastTab_);
        }
        // Once stopped, the wanted tab is taken whatever the device reports by then (a stop
        // it has not confirmed yet must not start another stop, nor leave the status line
        // and the remembered tab behind).
        stopActivitiesThen([this, wanted] {
            {
                QSignalBlocker block(tabView_);
                tabView_->setCurrentIndex(wanted);
            }
            tabTaken(wanted);
        });
        return;
    }
    tabTaken(index);
}

void MainViewController::tabTaken(int index)
{
    lastTab_ = index;
    orv::Settings::standard().setValue(QStringLiteral("lastUsedMainWindowTab"), index);
    refreshAppStatus();
}

// ---- Status -----------------------------------------------------------------------------------

bool MainViewController::isPlayingFile() const
{
    return playFile_ && (playFile_->isPlayingFile() || playFile_->isPreparing());
}

bool MainViewController::isIdle() const
{
    const int32_t state = Orvantide_DevicesAndMedia::sharedInstance()->transportState();
    const bool deviceBusy =
        state == ORNXDeviceTransportStatePlaying || state == ORNXDeviceTransportStatePaused ||
        state == ORNXDeviceTransportStateTransitioning || state == ORNXDeviceTransportStateBuffering;
    return !isPlayingFile() &&
           MirroringEngine::sharedInstance()->currentState() == MirroringEngine::MirroringEngineStateIdle &&
           !deviceBusy;
}

QString MainViewController::appStatusText() const
{
    return appStatusField_->text();
}

void MainViewController::refreshAppStatus()
{
    QString text;
    bool active = false;
    if (isIdle()) {
        text = tr("Currently idle");
    } else {
        const auto engine = MirroringEngine::sharedInstance();
        if (engine->currentState() != MirroringEngine::MirroringEngineStateIdle) {
            const auto device = manager_.currentDevice();
            const QString name = device ? device->friendlyName().value_or(QString()) : QString();
            text = mirroringScreen_ ? mirroringScreen_->appStatusDescription() : QString();
            if (text.isNull()) text = tr("Mirroring to %1").arg(name);
            active = true;
        } else if (playFile_ && playFile_->isPlayingFile()) {
            text = playFile_->appStatusDescription();
            active = true;
        } else {
            // Nothing of ours plays: what the device still reports (a stop it has not confirmed
            // yet, someone else's playback) is not this application's activity, and a file
            // being checked or converted has not reached the device yet.
            text = tr("Currently idle");
        }
    }
    appStatusField_->setText(text);
    emit appStatusChanged(text, active);
}

// ---- Stopping ---------------------------------------------------------------------------------

void MainViewController::stopActivitiesWithCompletionBlock(std::function<void()> completion)
{
    if (mirroringScreen_) mirroringScreen_->stopWaitingForPortalChoice();
    if (isPlayingFile()) {
        playFile_->stopPlayingFileWithCompletionBlock(std::move(completion));
        return;
    }
    const auto engine = MirroringEngine::sharedInstance();
    if (engine->currentState() != MirroringEngine::MirroringEngineStateIdle) {
        engine->stopMirroringWithCompletionBlock([completion] {
            if (completion) orv::MainThread::post(completion);
        });
        return;
    }
    if (completion) completion();
}

void MainViewController::stopActivitiesThen(std::function<void()> then)
{
    auto done = std::make_shared<bool>(false);
    std::weak_ptr<bool> alive = alive_;
    stopActivitiesWithCompletionBlock([this, alive, done, then] {
        const auto living = alive.lock();
        if (!living || !*living || *done) return;
        *done = true;
        then();
    });
    if (*done) return;
    QTimer::singleShot(kStopActivitiesBoundMs, this, [this, done] {
        if (*done) return;
        *done = true;  // a late stop no longer changes anything
        log(QStringLiteral("The running activity did not stop in time; the change is not made"));
        AlertSpec spec;
        spec.style = AlertSpec::Warning;
        spec.title = tr("The TV did not stop in time");
        spec.message =
            tr("Mirroring could not be stopped, so your choice was not applied. Please try again.");
        showAlert(spec);
        refreshDevicesPopup();
        QSignalBlocker block(tabView_);
        tabView_->setCurrentIndex(lastTab_);
    });
}

// ---- Alerts -----------------------------------------------------------------------------------

void MainViewController::showAlert(const AlertSpec& spec, const QString& suppressionKey,
                                   AlertCompletion completion)
{
    std::weak_ptr<bool> alive = alive_;
    orv::MainThread::post([this, alive, spec, suppressionKey, completion] {
        const auto living = alive.lock();
        if (!living || !*living) return;
        runEmbedded(new EmbeddedAlert(spec, !suppressionKey.isEmpty(), false), suppressionKey, completion);
    });
}

void MainViewController::showPinAlert(const AlertSpec& spec, const QString& suppressionKey,
                                      AlertCompletion completion)
{
    std::weak_ptr<bool> alive = alive_;
    orv::MainThread::post([this, alive, spec, suppressionKey, completion] {
        const auto living = alive.lock();
        if (!living || !*living) return;
        auto* alert = new EmbeddedAlert(spec, !suppressionKey.isEmpty(), true);
        pinAlert_ = alert;
        runEmbedded(alert, suppressionKey, completion);
    });
}

QString MainViewController::pinText() const
{
    return pinAlert_ && pinAlert_->pinField() ? pinAlert_->pinField()->text() : QString();
}

void MainViewController::runEmbedded(EmbeddedAlert* alert, const QString& suppressionKey,
                                     AlertCompletion completion)
{
    if (!suppressionKey.isEmpty() && orv::Settings::standard().value(suppressionKey).toBool()) {
        delete alert;
        return;
    }
    connect(alert, &EmbeddedAlert::clicked, this, [this, alert, suppressionKey, completion](int code) {
        if (alert != alert_) return;
        if (!suppressionKey.isEmpty())
            orv::Settings::standard().setValue(suppressionKey, alert->suppressionBox()->isChecked());
        alert_ = nullptr;
        if (completion)
            completion(code);
        else
            refreshMainSubviewForcingSwitch(true);
    });
    showPopover();
    showCurrentSubview(alert);  // replaces (and deletes) an alert shown before
    alert_ = alert;
}

void MainViewController::onMirroringEngineError(const QVariantMap& userInfo)
{
    if (!userInfo.contains(QStringLiteral("ErrorCode"))) {
        log(QStringLiteral("WARNING: MirroringEngine error without any code"));
        return;
    }
    const int code = userInfo.value(QStringLiteral("ErrorCode")).toInt();
    if (code == DeviceAlertTexts::kErrorFilePlaybackFailed) {
        handleFilePlaybackFailure();
        return;
    }
    if (code == DeviceAlertTexts::kErrorScreenCaptureFailed)
        log(QStringLiteral("MirroringEngine ERROR with code 106: the screen could not be captured."));
    const auto device = manager_.currentDevice();
    const auto alert = DeviceAlertTexts::engineErrorAlert(
        code, device ? std::optional<QString>(device->friendlyName().value_or(QString())) : std::nullopt,
        AppDelegate::applicationName(),
        orv::Settings::standard().value(QString::fromLatin1(AppEndpoints::kFAQPageURL)).toString(),
        DesktopSession::isWayland(), ScreenCastSource::shared().lastCastUnreadable());
    if (alert) showAlert(*alert);
}

void MainViewController::handleFilePlaybackFailure()
{
    // The device could not play the file: the file screen stops it (the device may still hold
    // the URI) and says so. While no file plays the failure belongs to mirroring, which reports
    // nothing more.
    if (!playFile_ || !(isPlayingFile() || playFile_->didDeviceEndTheFile())) return;
    std::weak_ptr<bool> alive = alive_;
    playFile_->stopPlayingFileWithCompletionBlock([this, alive] {
        const auto living = alive.lock();
        if (!living || !*living) return;
        playFile_->reportMediaFilePlaybackErrorWithMessage(tr("Sorry, cannot play the file"));
    });
}

void MainViewController::onUserDenied(const QVariantMap& userInfo)
{
    const auto denied = ConnectionDeniedNotice::claimFor(userInfo, [](const QString& text) { log(text); });
    if (!denied) return;
    const QString name = *denied;
    log(QStringLiteral("Connection Denied Alert for TV %1").arg(name));
    showAlert(DeviceAlertTexts::connectionDenied(samsungConnectProductCap_));
    Orvantide::reloadDevices();
}

void MainViewController::showNativePlayerInstallationInstructionsForDevice(
    const std::shared_ptr<ORNXRendererDevice>& device)
{
    if (!device) return;
    const QString alias = device->alias().value_or(QString());
    log(QStringLiteral("Show native player installation instructions for device \"%1\" (type \"%2\")")
            .arg(device->friendlyName().value_or(QString()), alias));
    if (!manager_.currentDevice()) {
        log(QStringLiteral("Current Device is nil could mean device might be Out-Of-Network/Power-off"));
        return;
    }
    if (DeviceAlertTexts::requestsInstallation(alias, device->productCap()))
        manager_.requestNativePlayerInstallationOnDevice(device);
    showAlert(DeviceAlertTexts::installationInstructions(alias, device->productCap()));
}

void MainViewController::transportStateChanged()
{
    const auto device = manager_.currentDevice();
    const bool samsung = device && device->alias() == QStringLiteral("SamsungTV");
    connectingMessage_->transportStateChanged(Orvantide_DevicesAndMedia::sharedInstance()->transportState(),
                                              samsung, device ? device->productCap() : std::nullopt);
    refreshAppStatus();
}

void MainViewController::enableCurrentDeviceObserver()
{
    disableCurrentDeviceObserver();  // one observation at a time
    const auto device = manager_.currentDevice();
    if (!device) return;
    observedDevice_ = device;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<ORNXRendererDevice> weakDevice = device;
    permissionToken_ = device->addConnectionPermissionStateObserver([this, alive, weakDevice](int32_t state) {
        orv::MainThread::post([this, alive, weakDevice, state] {
            const auto living = alive.lock();
            if (!living || !*living || weakDevice.lock() != manager_.currentDevice()) return;
            log(QStringLiteral("Current device called"));
            if (state == kPermissionDenied) {
                log(QStringLiteral("PermissionStateConnectionDenied"));
                if (!isSentPin_) {
                    refreshMainSubviewForcingSwitch(true);
                    refreshAppStatus();
                }
            } else if (state == kPinRejected) {
                log(QStringLiteral("Show invalid pin error"));
                showAlert(DeviceAlertTexts::invalidPin());
                isSentPin_ = false;
            }
        });
    });
}

void MainViewController::disableCurrentDeviceObserver()
{
    if (observedDevice_) observedDevice_->removeConnectionPermissionStateObserver(permissionToken_);
    observedDevice_.reset();
    permissionToken_ = 0;
}
