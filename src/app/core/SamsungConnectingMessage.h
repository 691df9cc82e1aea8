// The reminder to allow the connection on a Samsung television: when the television stays in
// "transitioning" (it shows its own allow/deny prompt) for longer than its model needs, the
// popover asks the user to answer that prompt with the remote control, and asks again after
// "Continue" while the television still waits. Playing or stopped ends the reminder.
//
// Lives on one runner (the main thread in the application, a fake runner in tests); the
// reminder timer is a delayed task on it. Scheduling a new timer cancels the one before.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/AlertSpec.h"
#include "platform/TaskRunner.h"

class SamsungConnectingMessage {
public:
    struct Hooks {
        std::function<bool()> hasCurrentDevice;
        // Shows the alert; the completion gets the clicked button's code.
        std::function<void(const AlertSpec&, std::function<void(int)>)> showAlert;
        // Replaces a shown reminder by the main content.
        std::function<void()> refreshMainSubview;
    };

    SamsungConnectingMessage(orv::TaskRunner& runner, Hooks hooks);
    ~SamsungConnectingMessage();

    // The SDK's transport state changed (or its position moved). `samsungDevice`: the current
    // device's alias is "SamsungTV"; `productCap` is that device's capability string.
    void transportStateChanged(int32_t state, bool samsungDevice, const std::optional<QString>& productCap);
    // The timer's work: shows the reminder unless the last fire already did.
    void toggleConnectingMessage();
    // Cancels a pending reminder and removes a shown one.
    void invalidateConnectionMessageTimer();

    // A timer was scheduled and not invalidated since (it may have fired).
    bool isTimerStored() const { return timerStored_; }

private:
    orv::TaskRunner& runner_;
    Hooks hooks_;
    uint64_t timerGeneration_ = 0;  // a fire of an older generation does nothing
    bool timerStored_ = false;      // stays set after the fire, as the shown reminder does
    int toggleSwitch_ = 0;
    bool isInTransitioningState_ = false;
    bool isContinueClicked_ = false;
    int32_t prevTransportState_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
