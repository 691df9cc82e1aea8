// The screen cast of the desktop portal (xdg-desktop-portal) over D-Bus.
//
// Every D-Bus exchange runs on a queue of its own ("OrvantideScreenCastPortalQueue") with a
// session-bus connection of its own, so a caller that waits for the portal (the user may be
// choosing in the picker) never needs an event loop of its own. The portal answers each call
// through a Request object's Response signal; the signal is subscribed before the call, on
// the request path the portal derives from our bus name and a token of ours.
#pragma once
#include <memory>

#include "capture/ScreenCastPortal.h"

class DesktopScreenCastPortal : public ScreenCastPortal {
public:
    DesktopScreenCastPortal();
    ~DesktopScreenCastPortal() override;  // closes the session
    Result start(const Request& request) override;
    void close() override;
    void cancel() override;
    void setSessionClosedHandler(std::function<void()> handler) override;

    // How long a step of the portal may take before the capture gives up. Creating a session
    // and selecting sources answer at once; starting shows the picker, where a person chooses.
    static constexpr int kStepTimeoutMs = 10'000;
    static constexpr int kPickerTimeoutMs = 300'000;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
