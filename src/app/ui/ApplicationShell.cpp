#include "app/ui/ApplicationShell.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include "ORNXCommon/ORNXLog.h"
#include "app/core/AnalyticsTracker.h"
#include "app/core/AppDelegate.h"
#include "app/core/AttributionTracker.h"
#include "app/core/AutomaticUpdateChecks.h"
#include "app/core/DMRManager.h"
#include "app/ui/AboutView.h"
#include "app/ui/BulletinController.h"
#include "app/ui/DiagnosticView.h"
#include "app/ui/MainViewController.h"
#include "app/ui/PlainText.h"
#include "app/ui/TrayIcons.h"
#include "capture/AudioDriverManager.h"
#include "capture/CaptureEngine.h"
#include "capture/MirroringEngine.h"

ApplicationShell::ApplicationShell()
{
    main_ = std::make_unique<MainViewController>(DMRManager::sharedInstance());
    MainViewController::setInstance(main_.get());
    tray_ = new QSystemTrayIcon(TrayIcons::idle(), this);
    tray_->setToolTip(AppDelegate::applicationName());
    main_->setAnchorProvider([this] { return tray_->geometry(); });
    bulletin_ = new BulletinController(*main_, this);
    updateChecks_ = std::make_unique<AutomaticUpdateChecks>([this](const UpdateFeed::Release& release) {
        // A found update asks for a restart: never in the middle of mirroring or a film.
        if (main_->isIdle())
            main_->offerUpdate(release);
        else
            ORNXLogClass("AppDelegate",
                         QStringLiteral("Version %1 is offered after a later check: the app is busy")
                             .arg(release.version));
    });

    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            main_->toggleMainWindowPopover();
    });
    connect(main_.get(), &MainViewController::appStatusChanged, this,
            [this](const QString& text, bool active) {
                tray_->setIcon(active ? TrayIcons::active() : TrayIcons::idle());
                tray_->setToolTip(PlainText::toolTip(AppDelegate::applicationName(), text));
            });
    connect(main_.get(), &MainViewController::quitRequested, this, &ApplicationShell::quit);
    connect(main_.get(), &MainViewController::aboutRequested, this, &ApplicationShell::showAbout);
    connect(main_.get(), &MainViewController::diagnosticsRequested, this, &ApplicationShell::showDiagnostics);
    connect(main_.get(), &MainViewController::popoverOpenedWhileIdle, this, [this] {
        AudioDriverManager::sharedInstance().loadAudioDriversListFromCache();
        AudioDriverManager::sharedInstance().updateAudioDriversListFromServer();
        bulletin_->showBulletinIfRequired();
    });
    connect(qApp, &QApplication::aboutToQuit, this, [] {
        ORNXLogClass("AppDelegate", QStringLiteral("-[AppDelegate applicationWillTerminate:]"));
        MirroringEngine::sharedInstance()->stopStreamGeneration();
        AppDelegate::removeTemporaryDirectory();
    });
}

ApplicationShell::~ApplicationShell()
{
    MainViewController::setInstance(nullptr);
}

void ApplicationShell::launch()
{
    MirroringEngine::sharedInstance();
    // This run's private folder: made now, so nothing later falls back to a shared place.
    if (AppDelegate::temporaryDirectory().isEmpty())
        ORNXLogClass("AppDelegate",
                     QStringLiteral("ERROR: no private temporary folder; media files cannot be served"));
    // An output an earlier run left owed goes back to the user, off the main thread: a sound
    // server that hangs must not hold the window.
    CaptureEngine::giveBackOwedOutputSoon();
    DMRManager::sharedInstance().start();
    main_->refreshDevicesPopup();
    main_->refreshMainSubviewForcingSwitch(false);
    tray_->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        ORNXLogClass("AppDelegate", QStringLiteral("WARNING: no system tray; showing the window instead"));
    // Without a tray the popover is the only way in: show it at once.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) main_->showPopover();
    QTimer::singleShot(kLaunchWindowDelayMs, main_.get(), [this] { main_->showLaunchWindow(); });
    AnalyticsTracker::trackEvent(QStringLiteral("App Launch"), QString());
    AttributionTracker::registerEvent(QStringLiteral("install"));
    updateChecks_->start();
}

void ApplicationShell::quit()
{
    if (quitting_) return;
    quitting_ = true;
    ORNXLogClass("AppDelegate", QStringLiteral("-[AppDelegate quit:] - User quits the app"));
    quitCompleted_ = false;
    main_->stopActivitiesWithCompletionBlock([this] {
        quitCompleted_ = true;
        QApplication::quit();
    });
    QTimer::singleShot(kQuitFallbackMs, this, [this] {
        if (!quitCompleted_) QApplication::quit();
    });
}

void ApplicationShell::showAbout()
{
    if (!about_) {
        about_ = new AboutView();
        connect(about_, &AboutView::closeRequested, main_.get(),
                [this] { main_->refreshMainSubviewForcingSwitch(true); });
    }
    main_->showCurrentSubview(about_);
}

void ApplicationShell::showDiagnostics()
{
    if (!diagnostics_) {
        diagnostics_ = new DiagnosticView(*main_);
        connect(diagnostics_, &DiagnosticView::closeRequested, main_.get(),
                [this] { main_->refreshMainSubviewForcingSwitch(true); });
    }
    main_->showCurrentSubview(diagnostics_);
    diagnostics_->prepareForShowing();
}
