// The popover's screen-mirroring tab: what to mirror (a whole display or one application
// window), sound on or off, "Scale Display to Fit the TV Screen", and the start/stop button
// for the device chosen in the popover. It follows the mirroring engine and the device's
// transport state to keep its controls right, and closes the popover once the television
// plays. The checks between the start click and the engine's start are MirroringStartChecks.
//
// Main thread: every reaction to the engine, the device and the settings is queued there. It
// follows nothing while hidden; showing it brings the controls up to date.
#pragma once
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/MirroringSourceProvider.h"
#include "app/ui/ElidingComboBox.h"
#include "app/ui/MirroringStartChecks.h"

class DMRManager;
class MainViewController;
class ORNXRendererDevice;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

class MirroringScreenVC : public QWidget {
    Q_OBJECT
public:
    // Without a provider the screen lists the X11 desktop's displays and windows, or, in a
    // Wayland session, hands the choice to the desktop portal's picker.
    MirroringScreenVC(DMRManager& manager, MainViewController& main,
                      std::shared_ptr<MirroringSourceProvider> sources = {},
                      MirroringStartChecks::Environment environment = {}, QWidget* parent = nullptr);
    ~MirroringScreenVC() override;

    // How long after a television's stop the screen looks again whether it plays.
    static constexpr int kRecheckAfterStopMs = 4000;
    // The acceleration margin a window source adds (single-window pictures come slower).
    static constexpr double kWindowAccelerationMargin = 3.0;
    // The tag of the entry that opens the portal's picker (never a display id or window number).
    static constexpr qlonglong kPortalPickerTag = -2;

    void refresh();
    void refreshMirroringSourcePopup();
    void refreshScreenMirroringControls();
    void startProgressIndicator();
    void detectAvailableDisplays();

    void setSource(int index);
    void startOrStopMirroring();
    void enableAudio(bool ticked);
    bool isAudioEnabled() const { return isAudioEnabled_; }
    void setIsAudioEnabled(bool enabled);
    // A tick's answer of the sound server: the device is of a known version (`valid`), or exists.
    void audioDriverChecked(bool valid, bool installed);

    // Wayland sessions: a start first waits, off the main thread, for the user's choice in the
    // desktop's share prompt (unless a choice is kept); the screen says so meanwhile and its
    // Stop button ends the wait.
    bool isWaitingForPortalChoice() const { return waitingForPortalChoice_; }
    void stopWaitingForPortalChoice();
    QLabel* portalWaitLabel() const { return portalWaitLabel_; }

    void handleTVStateChange();
    bool mirroringStarted() const { return mirroringStarted_; }
    void setMirroringStarted(bool started) { mirroringStarted_ = started; }

    // The status line's text while a session runs; null when idle or without a device.
    QString appStatusDescription() const;
    static QString statusDescription(int32_t engineState, const std::optional<QString>& deviceName,
                                     double mirroringDuration);

    MirroringStartChecks& startChecks() { return *checks_; }
    QComboBox* sourcePopup() const { return sourcePopup_; }
    QPushButton* startStopButton() const { return startStopButton_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QCheckBox* enableAudioCheckbox() const { return enableAudioCheckbox_; }
    QCheckBox* scaleDisplayCheckbox() const { return scaleDisplayCheckbox_; }
    const std::vector<MirroringDisplay>& displays() const { return displays_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void viewWillAppear();
    void viewDidDisappear();
    void enableNotifications();
    void disableNotifications();
    void capturedDisplayChanged();
    void fillTvScreenChanged();
    int separatorIndex() const;
    // Wayland sessions: the chosen source and an entry that opens the portal's picker.
    void refreshPortalSourcePopup();
    void choosePortalSource(int index);
    void portalSourceChosen(bool chosen, const QString& error);
    void waitForPortalChoiceThenStart();
    void portalChoiceAnswered(bool shared, const QString& error);
    void showPortalWait();
    // Turns sound off when the virtual device is gone (the sound server's answer, asked away
    // from the window).
    void turnSoundOffWithoutDriver();

    DMRManager& manager_;
    MainViewController& main_;
    std::shared_ptr<MirroringSourceProvider> sources_;
    std::unique_ptr<MirroringStartChecks> checks_;
    ElidingComboBox* sourcePopup_ = nullptr;
    QPushButton* startStopButton_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QCheckBox* enableAudioCheckbox_ = nullptr;
    QCheckBox* scaleDisplayCheckbox_ = nullptr;
    QLabel* portalWaitLabel_ = nullptr;
    std::vector<MirroringDisplay> displays_;
    bool waitingForPortalChoice_ = false;
    uint64_t portalWaitNumber_ = 0;  // the wait an answer of the portal belongs to
    bool isAudioEnabled_ = false;
    uint64_t soundClicks_ = 0;          // the user's clicks on the sound box, counted
    bool driverQuestionAsked_ = false;  // a question of turnSoundOffWithoutDriver has no answer yet
    bool driverQuestionOwed_ = false;   // ... and another is to be asked after its answer
    bool mirroringStarted_ = false;
    bool visible_ = false;
    QList<QMetaObject::Connection> observations_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
