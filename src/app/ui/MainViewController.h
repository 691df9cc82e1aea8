// The popover: the device pop-up, the two tabs (screen mirroring, file playback), the status
// line, the application menu and one current-subview area that shows the main content, the
// device-detection help or an overlay (an embedded alert, About, the diagnostics form, the
// bulletin). It follows the device manager, the mirroring engine and the SDK's published
// playback state, turns engine errors and device situations into alerts, and offers the one
// operation that stops every activity (quitting, device and tab changes rely on it).
//
// A frameless top-level window on the main thread; it closes only when told to (Escape, the
// tray icon, the menu), and not by an outside click while an alert is up.
#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/AlertSpec.h"
#include "app/core/UpdateFeed.h"
#include "app/ui/ElidingComboBox.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/LaunchWindow.h"
#include "app/ui/PlayFileVC.h"

class DMRManager;
class ElidedLabel;
class EmbeddedAlert;
class MirroringScreenVC;
class QComboBox;
class QLabel;
class QMenu;
class QStackedLayout;
class QTabWidget;
class QToolButton;
class SamsungConnectingMessage;

class MainViewController : public QWidget {
    Q_OBJECT
public:
    using AlertCompletion = std::function<void(int returnCode)>;

    // How long a device or tab change waits for the running activity to stop before it gives
    // up and says so (a television that never answers must not leave the choice hanging).
    static constexpr int kStopActivitiesBoundMs = 10'000;

    explicit MainViewController(DMRManager& manager, QWidget* parent = nullptr);
    // The same with the file screen's commands given (tests record them instead of the SDK's).
    MainViewController(DMRManager& manager, PlayFileVC::Commands fileCommands, QWidget* parent = nullptr);
    ~MainViewController() override;

    // The popover every screen reaches (set by the application shell).
    static MainViewController* instance();
    static void setInstance(MainViewController* controller);

    // Popover. The anchor is the tray icon's rectangle (empty when the tray gives none: the
    // popover then opens at the cursor).
    void setAnchorProvider(std::function<QRect()> provider) { anchorProvider_ = std::move(provider); }
    void showPopover();
    void closePopover();
    void toggleMainWindowPopover();
    bool isPopoverShown() const { return isVisible(); }
    // The window that points to the tray icon after the start, unless the popover is shown;
    // the next showPopover() removes it.
    void showLaunchWindow();
    QWidget* launchWindow() const { return launchWindow_; }

    // Whether a usable local network exists (the address monitor's answer unless a test gives
    // its own); without one the help view says so instead of looking for devices.
    void setNetworkAvailabilityProvider(std::function<bool()> provider)
    {
        networkAvailable_ = std::move(provider);
    }
    void refreshNetworkState();

    // Current subview.
    void showCurrentSubview(QWidget* view);
    void refreshMainSubviewForcingSwitch(bool force);
    QWidget* currentSubview() const;
    QWidget* mainContentSubview() const { return mainContent_; }
    QWidget* deviceDetectionHelpSubview() const { return helpView_; }

    void refreshDevicesPopup();
    void refreshAppStatus();
    // Reads the update feed and says whether a newer version exists (with its web page).
    void checkForUpdates();
    // Offers a newer release: its version and a button that opens its web page.
    void offerUpdate(const UpdateFeed::Release& release);
    QString appStatusText() const;
    QComboBox* devicePopup() const { return devicePopup_; }
    QTabWidget* tabView() const { return tabView_; }
    MirroringScreenVC* mirroringScreen() const { return mirroringScreen_; }

    // Stops mirroring (and file playback), then calls `completion` once (on the main thread).
    void stopActivitiesWithCompletionBlock(std::function<void()> completion);
    bool isIdle() const;
    // A file plays, or is being prepared, on the file screen.
    bool isPlayingFile() const;
    PlayFileVC* playFileView() const { return playFile_; }

    // Alerts inside the popover; callable from any thread (they continue on the main thread).
    // A suppressed alert (its key holds YES) is skipped and its completion never called; a
    // second alert replaces the first, whose completion is then never called.
    void showAlert(const AlertSpec& spec, const QString& suppressionKey = {},
                   AlertCompletion completion = {});
    void showPinAlert(const AlertSpec& spec, const QString& suppressionKey = {},
                      AlertCompletion completion = {});
    // The PIN field's text of the last PIN alert.
    QString pinText() const;
    EmbeddedAlert* currentAlert() const { return alert_; }

    // Device alerts.
    void showNativePlayerInstallationInstructionsForDevice(
        const std::shared_ptr<class ORNXRendererDevice>& device);
    // Follows the current device's connection permission (denied, PIN rejected).
    void enableCurrentDeviceObserver();
    void disableCurrentDeviceObserver();
    void setSentPin(bool sent) { isSentPin_ = sent; }
    void setSamsungConnectProductCap(const std::optional<QString>& cap) { samsungConnectProductCap_ = cap; }

    // Handlers of the notifications (public for tests; the notifications call them on the
    // main thread).
    void onMirroringEngineError(const QVariantMap& userInfo);
    void onUserDenied(const QVariantMap& userInfo);

signals:
    // The status text changed; `active` selects the tray icon.
    void appStatusChanged(const QString& text, bool active);
    void quitRequested();
    void aboutRequested();
    void diagnosticsRequested();
    // The popover was opened by the user while idle with the main content shown.
    void popoverOpenedWhileIdle();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildInterface(PlayFileVC::Commands fileCommands);
    void buildMenu();
    void targetDeviceDidChange(int index);
    void tabChanged(int index);
    void tabTaken(int index);
    void handleFilePlaybackFailure();
    void runEmbedded(EmbeddedAlert* alert, const QString& suppressionKey, AlertCompletion completion);
    void removeAlert();
    void transportStateChanged();
    // Runs `then` once the activities stopped; gives up with an alert after the bound.
    void stopActivitiesThen(std::function<void()> then);
    void placeWindow();
    // `topLeft` moved as little as needed for the whole popover to lie within `area`.
    QPoint onScreen(QPoint topLeft, const QRect& area) const;

    DMRManager& manager_;
    std::function<QRect()> anchorProvider_;
    ElidingComboBox* devicePopup_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* appMenu_ = nullptr;
    ElidedLabel* appStatusField_ = nullptr;
    QWidget* container_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* mainContent_ = nullptr;
    QWidget* helpView_ = nullptr;
    QLabel* helpField_ = nullptr;
    QPointer<LaunchWindow> launchWindow_;
    std::function<bool()> networkAvailable_;
    QTabWidget* tabView_ = nullptr;
    PlayFileVC* playFile_ = nullptr;
    MirroringScreenVC* mirroringScreen_ = nullptr;
    std::vector<std::shared_ptr<class ORNXRendererDevice>> devicePopupDevices_;  // by item data
    QPointer<EmbeddedAlert> alert_;
    QPointer<EmbeddedAlert> pinAlert_;
    int lastTab_ = 0;
    bool refreshingPopup_ = false;
    std::optional<QString> samsungConnectProductCap_;
    bool isSentPin_ = false;
    std::unique_ptr<SamsungConnectingMessage> connectingMessage_;
    std::shared_ptr<class ORNXRendererDevice> observedDevice_;
    uint64_t permissionToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
