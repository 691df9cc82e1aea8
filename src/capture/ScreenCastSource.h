// What a Wayland session mirrors: the monitor or window the user chose in the desktop portal's
// picker. The portal's restore token is kept in the settings ("screenCastRestoreToken"), so
// later sessions cast the same source without asking again; the session of a choice made
// just before mirroring starts is kept and handed to that capture. One per process.
#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "capture/DisplayDescription.h"
#include "capture/ScreenCastPortal.h"
#include "platform/Mutex.h"

class ScreenCastSource {
public:
    static ScreenCastSource& shared();
    // The portal to use (tests); the desktop's portal is made at first use otherwise.
    void setPortal(std::shared_ptr<ScreenCastPortal> portal);

    // The user chooses a monitor or a window in the portal's picker; blocks until the choice.
    // The cast is kept for the next open().
    ScreenCastPortal::Result choose();
    // A running cast for the capture: the one choose() kept, else a new one for the kept
    // restore token (the portal asks the user when there is none, or it no longer holds).
    // `onClosed` runs (any thread) when the portal or the compositor ends it.
    ScreenCastPortal::Result open(std::function<void()> onClosed);
    // The cast for the next open(), made ready before mirroring starts: the one choose() kept,
    // else a new one for the kept restore token (the portal asks the user when there is
    // none, or it no longer holds); blocks until the portal answers. The cast is kept for the
    // next open(); the result's connection stays with it (its pipewireFd is -1).
    ScreenCastPortal::Result prepare();
    // Ends a choose() or prepare() that waits for the user's choice (it returns Cancelled).
    // Returns at once; any thread.
    void cancel();
    // Ends the running cast and drops a kept one.
    void discard();
    // Ends the running cast.
    void close();
    // Forgets the restore token: the next cast asks the user again (after the user declined
    // the desktop's prompt, or the cast ended).
    void forgetRestoreToken();
    // Forgets the choice, its restore token and an unreadable cast.
    void reset();

    // The desktop shared a cast in a form that cannot be read here (DMA-BUF buffers in a
    // layout of the graphics card): noted by the capture, asked when its failure is told. A
    // new choice or cast forgets it. Any thread.
    void noteUnreadableCast();
    bool lastCastUnreadable() const;

    // The chosen source, as the mirroring screen shows it; empty before any choice.
    QString chosenSourceName() const;
    // The chosen source as a display of its size (id `displayID`); none before any choice.
    std::optional<DisplayDescription> chosenDisplay(uint32_t displayID) const;

    static constexpr const char* kRestoreTokenKey = "screenCastRestoreToken";

private:
    ScreenCastSource() = default;
    std::shared_ptr<ScreenCastPortal> portalLocked() ORNX_REQUIRES(mutex_);
    void remember(const ScreenCastPortal::Result& result) ORNX_REQUIRES(mutex_);
    QString chosenSourceNameLocked() const ORNX_REQUIRES(mutex_);

    mutable orv::Mutex mutex_;
    std::shared_ptr<ScreenCastPortal> portal_ ORNX_GUARDED_BY(mutex_);
    std::optional<ScreenCastPortal::Result> kept_ ORNX_GUARDED_BY(mutex_);  // chosen, not yet captured
    uint32_t sourceType_ ORNX_GUARDED_BY(mutex_) = 0;
    int width_ ORNX_GUARDED_BY(mutex_) = 0;
    int height_ ORNX_GUARDED_BY(mutex_) = 0;
    bool chosen_ ORNX_GUARDED_BY(mutex_) = false;
    std::atomic<bool> unreadable_{false};
};
