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
#include <vector>

#include "capture/DisplayDescription.h"
#include "capture/ScreenCastPortal.h"
#include "platform/Mutex.h"

class ScreenCastSource {
public:
    static ScreenCastSource& shared();
    // The portal to use (tests); the desktop's portal is made at first use otherwise.
    void setPortal(std::shared_ptr<ScreenCastPortal> portal);

    // A number for a choose() or prepare() that another thread is about to begin, taken before
    // that thread starts and handed to the call: a cancel() that comes in between ends that
    // wait as well (it returns Cancelled at once, without asking the portal).
    uint64_t announceWait();

    // The user chooses a monitor or a window in the portal's picker; blocks until the choice.
    // The cast is kept for the next open(). `announced`: the number from announceWait(), if any.
    ScreenCastPortal::Result choose(uint64_t announced = 0);
    // A running cast for the capture: the one choose() kept, else a new one for the kept
    // restore token (the portal asks the user when there is none, or it no longer holds).
    // `onClosed` runs (any thread) when the portal or the compositor ends it.
    ScreenCastPortal::Result open(std::function<void()> onClosed);
    // The cast for the next open(), made ready before mirroring starts: the one choose() kept,
    // else a new one for the kept restore token (the portal asks the user when there is
    // none, or it no longer holds); blocks until the portal answers. The cast is kept for the
    // next open(); the result's connection stays with it (its pipewireFd is -1).
    ScreenCastPortal::Result prepare(uint64_t announced = 0);
    // Ends every choose(), prepare() or open() that waits for the portal (it returns
    // Cancelled), and the announced ones that have not begun yet. Returns at once; any thread.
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
    bool cancelledBeforeItBeganLocked(uint64_t announced) const ORNX_REQUIRES(mutex_);
    // A wait for the portal that cancel() ends, known by the flag that cancel() sets.
    std::shared_ptr<std::atomic<bool>> beginWaitLocked() ORNX_REQUIRES(mutex_);
    // Asks the portal with the wait's flag; the wait ends with the answer.
    ScreenCastPortal::Result startWaiting(ScreenCastPortal& portal, ScreenCastPortal::Request request,
                                          const std::shared_ptr<std::atomic<bool>>& cancelled);

    mutable orv::Mutex mutex_;
    std::shared_ptr<ScreenCastPortal> portal_ ORNX_GUARDED_BY(mutex_);
    std::optional<ScreenCastPortal::Result> kept_ ORNX_GUARDED_BY(mutex_);  // chosen, not yet captured
    uint32_t sourceType_ ORNX_GUARDED_BY(mutex_) = 0;
    int width_ ORNX_GUARDED_BY(mutex_) = 0;
    int height_ ORNX_GUARDED_BY(mutex_) = 0;
    bool chosen_ ORNX_GUARDED_BY(mutex_) = false;
    uint64_t lastAnnounced_ ORNX_GUARDED_BY(mutex_) = 0;
    uint64_t cancelledThrough_ ORNX_GUARDED_BY(mutex_) = 0;  // announced waits up to this one are cancelled
    std::vector<std::shared_ptr<std::atomic<bool>>> waits_ ORNX_GUARDED_BY(mutex_);  // running, by flag
    std::atomic<bool> unreadable_{false};
};
