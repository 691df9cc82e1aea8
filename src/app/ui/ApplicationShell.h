// The running application: the tray icon whose click opens the popover, the overlays the
// popover's menu opens, the single-instance link, the launch steps (the launch window follows
// after kLaunchWindowDelayMs) and the quit sequence (stop every activity, then quit; after
// kQuitFallbackMs at the latest).
#pragma once
#include <QObject>
#include <QPointer>
#include <memory>

class AboutView;
class AutomaticUpdateChecks;
class BulletinController;
class DiagnosticView;
class MainViewController;
class QSystemTrayIcon;
class SingleInstance;

class ApplicationShell : public QObject {
    Q_OBJECT
public:
    // Quitting waits this long for mirroring to stop before the application ends anyway.
    static constexpr int kQuitFallbackMs = 3000;
    // The launch window appears this long after the start, unless the popover is up by then.
    static constexpr int kLaunchWindowDelayMs = 1000;

    ApplicationShell();
    ~ApplicationShell() override;

    // Starts the SDK, shows the tray icon, sends the launch events, starts the automatic
    // update checks (when a feed is configured).
    void launch();
    void quit();
    MainViewController& mainViewController() { return *main_; }
    QSystemTrayIcon& statusItem() { return *tray_; }

private:
    void showAbout();
    void showDiagnostics();

    std::unique_ptr<MainViewController> main_;
    QSystemTrayIcon* tray_ = nullptr;
    QPointer<AboutView> about_;
    QPointer<DiagnosticView> diagnostics_;
    BulletinController* bulletin_ = nullptr;
    std::unique_ptr<AutomaticUpdateChecks> updateChecks_;
    bool quitCompleted_ = false;
    bool quitting_ = false;
};
