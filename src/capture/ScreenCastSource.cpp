#include "capture/ScreenCastSource.h"

#include <unistd.h>

#include "ORNXCommon/ORNXLog.h"
#include "capture/DesktopScreenCastPortal.h"
#include "platform/Settings.h"

namespace {

ScreenCastPortal::Result cancelledBeforeItBegan()
{
    ScreenCastPortal::Result result;
    result.outcome = ScreenCastPortal::Outcome::Cancelled;
    result.error = QStringLiteral("stopped before the portal was asked");
    return result;
}

}  // namespace

ScreenCastSource& ScreenCastSource::shared()
{
    static ScreenCastSource* source = new ScreenCastSource;  // lives as long as the process
    return *source;
}

void ScreenCastSource::setPortal(std::shared_ptr<ScreenCastPortal> portal)
{
    std::optional<ScreenCastPortal::Result> dropped;
    std::shared_ptr<ScreenCastPortal> old;
    {
        orv::MutexLock lock(mutex_);
        dropped = std::exchange(kept_, std::nullopt);
        old = std::exchange(portal_, std::move(portal));
    }
    if (dropped && dropped->pipewireFd >= 0) ::close(dropped->pipewireFd);
    if (old) old->close();
}

std::shared_ptr<ScreenCastPortal> ScreenCastSource::portalLocked()
{
    if (!portal_) portal_ = std::make_shared<DesktopScreenCastPortal>();
    return portal_;
}

void ScreenCastSource::remember(const ScreenCastPortal::Result& result)
{
    chosen_ = true;
    sourceType_ = result.sourceType;
    width_ = result.width;
    height_ = result.height;
    if (!result.restoreToken.isEmpty())
        orv::Settings::standard().setValue(QString::fromLatin1(kRestoreTokenKey), result.restoreToken);
}

uint64_t ScreenCastSource::announceWait()
{
    orv::MutexLock lock(mutex_);
    return ++lastAnnounced_;
}

bool ScreenCastSource::cancelledBeforeItBeganLocked(uint64_t announced) const
{
    return announced != 0 && announced <= cancelledThrough_;
}

std::shared_ptr<std::atomic<bool>> ScreenCastSource::beginWaitLocked()
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    waits_.push_back(cancelled);
    return cancelled;
}

ScreenCastPortal::Result ScreenCastSource::startWaiting(ScreenCastPortal& portal,
                                                        ScreenCastPortal::Request request,
                                                        const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    request.cancelled = cancelled;
    auto result = portal.start(request);
    orv::MutexLock lock(mutex_);
    std::erase(waits_, cancelled);
    return result;
}

ScreenCastPortal::Result ScreenCastSource::choose(uint64_t announced)
{
    std::shared_ptr<ScreenCastPortal> portal;
    std::shared_ptr<std::atomic<bool>> cancelled;
    {
        orv::MutexLock lock(mutex_);
        if (cancelledBeforeItBeganLocked(announced)) {
            const auto result = cancelledBeforeItBegan();
            ORNXLogClass("ScreenCastSource", QStringLiteral("No source was chosen: %1").arg(result.error));
            return result;
        }
        portal = portalLocked();
        if (kept_ && kept_->pipewireFd >= 0) ::close(kept_->pipewireFd);
        kept_.reset();
        cancelled = beginWaitLocked();
    }
    unreadable_.store(false);
    portal->close();                    // one session at a time: the picker opens a new one
    ScreenCastPortal::Request request;  // no restore token: the picker always shows
    auto result = startWaiting(*portal, request, cancelled);
    orv::MutexLock lock(mutex_);
    if (result.outcome == ScreenCastPortal::Outcome::Started) {
        remember(result);
        kept_ = result;
        ORNXLogClass("ScreenCastSource",
                     QStringLiteral("The user chose %1 to mirror").arg(chosenSourceNameLocked()));
    } else {
        ORNXLogClass("ScreenCastSource", QStringLiteral("No source was chosen: %1").arg(result.error));
    }
    return result;
}

ScreenCastPortal::Result ScreenCastSource::open(std::function<void()> onClosed)
{
    unreadable_.store(false);
    std::shared_ptr<ScreenCastPortal> portal;
    std::optional<ScreenCastPortal::Result> kept;
    std::shared_ptr<std::atomic<bool>> cancelled;
    {
        orv::MutexLock lock(mutex_);
        portal = portalLocked();
        kept = std::exchange(kept_, std::nullopt);
        if (!kept) cancelled = beginWaitLocked();
    }
    portal->setSessionClosedHandler(std::move(onClosed));
    if (kept) return *kept;
    ScreenCastPortal::Request request;
    request.restoreToken = orv::Settings::standard().stringValue(QString::fromLatin1(kRestoreTokenKey));
    auto result = startWaiting(*portal, request, cancelled);
    if (result.outcome == ScreenCastPortal::Outcome::Started) {
        orv::MutexLock lock(mutex_);
        remember(result);
    }
    return result;
}

ScreenCastPortal::Result ScreenCastSource::prepare(uint64_t announced)
{
    std::shared_ptr<ScreenCastPortal> portal;
    std::shared_ptr<std::atomic<bool>> cancelled;
    {
        orv::MutexLock lock(mutex_);
        if (cancelledBeforeItBeganLocked(announced)) {
            const auto result = cancelledBeforeItBegan();
            ORNXLogClass("ScreenCastSource", QStringLiteral("No source was shared: %1").arg(result.error));
            return result;
        }
        unreadable_.store(false);
        portal = portalLocked();
        if (kept_) {
            ScreenCastPortal::Result ready = *kept_;
            ready.pipewireFd = -1;
            return ready;
        }
        cancelled = beginWaitLocked();
    }
    ScreenCastPortal::Request request;
    request.restoreToken = orv::Settings::standard().stringValue(QString::fromLatin1(kRestoreTokenKey));
    auto result = startWaiting(*portal, request, cancelled);
    if (result.outcome != ScreenCastPortal::Outcome::Started) {
        ORNXLogClass("ScreenCastSource", QStringLiteral("No source was shared: %1").arg(result.error));
        return result;
    }
    orv::MutexLock lock(mutex_);
    remember(result);
    if (kept_ && kept_->pipewireFd >= 0) ::close(kept_->pipewireFd);
    kept_ = result;
    result.pipewireFd = -1;
    return result;
}

void ScreenCastSource::cancel()
{
    std::shared_ptr<ScreenCastPortal> portal;
    {
        orv::MutexLock lock(mutex_);
        cancelledThrough_ = lastAnnounced_;
        if (waits_.empty()) return;
        for (const auto& cancelled : waits_) cancelled->store(true);
        portal = portal_;
    }
    // Set before the portal is told: a start() that has not begun finds its flag set.
    if (portal) portal->cancel();
}

void ScreenCastSource::discard()
{
    close();
    orv::MutexLock lock(mutex_);
    if (kept_ && kept_->pipewireFd >= 0) ::close(kept_->pipewireFd);
    kept_.reset();
}

void ScreenCastSource::forgetRestoreToken()
{
    orv::Settings::standard().remove(QString::fromLatin1(kRestoreTokenKey));
}

void ScreenCastSource::close()
{
    std::shared_ptr<ScreenCastPortal> portal;
    {
        orv::MutexLock lock(mutex_);
        portal = portal_;
    }
    if (!portal) return;
    portal->setSessionClosedHandler({});
    portal->close();
}

void ScreenCastSource::reset()
{
    close();
    unreadable_.store(false);
    orv::MutexLock lock(mutex_);
    if (kept_ && kept_->pipewireFd >= 0) ::close(kept_->pipewireFd);
    kept_.reset();
    chosen_ = false;
    sourceType_ = 0;
    width_ = height_ = 0;
    orv::Settings::standard().remove(QString::fromLatin1(kRestoreTokenKey));
}

void ScreenCastSource::noteUnreadableCast()
{
    unreadable_.store(true);
}

bool ScreenCastSource::lastCastUnreadable() const
{
    return unreadable_.load();
}

QString ScreenCastSource::chosenSourceName() const
{
    orv::MutexLock lock(mutex_);
    return chosenSourceNameLocked();
}

QString ScreenCastSource::chosenSourceNameLocked() const
{
    if (!chosen_) return {};
    const QString kind = sourceType_ == ScreenCastPortal::Window    ? QStringLiteral("Window")
                         : sourceType_ == ScreenCastPortal::Monitor ? QStringLiteral("Screen")
                                                                    : QStringLiteral("Chosen source");
    if (width_ <= 0 || height_ <= 0) return kind;
    return QStringLiteral("%1 (%2 × %3)").arg(kind).arg(width_).arg(height_);
}

std::optional<DisplayDescription> ScreenCastSource::chosenDisplay(uint32_t displayID) const
{
    orv::MutexLock lock(mutex_);
    if (!chosen_ || width_ <= 0 || height_ <= 0) return std::nullopt;
    DisplayDescription display;
    display.displayID = displayID;
    display.width = width_;
    display.height = height_;
    display.primary = true;
    display.name = chosenSourceNameLocked();
    return display;
}
