#include "app/core/AutomaticUpdateChecks.h"

#include "ORNXCommon/ORNXLog.h"
#include "platform/MainThread.h"

AutomaticUpdateChecks::AutomaticUpdateChecks(Offer offer, Check check)
    : offer_(std::move(offer)), check_(check ? std::move(check) : Check(&UpdateFeed::check))
{
}

AutomaticUpdateChecks::~AutomaticUpdateChecks()
{
    *alive_ = false;
}

void AutomaticUpdateChecks::start()
{
    if (started_) return;
    started_ = true;
    if (!UpdateFeed::isConfigured()) return;  // the default: no feed, no checks
    turn();
}

void AutomaticUpdateChecks::turn()
{
    if (!UpdateFeed::isConfigured()) {
        ORNXLogClass("AppDelegate", QStringLiteral("The update feed is off: automatic update checks stop"));
        return;
    }
    ORNXLogClass("AppDelegate", QStringLiteral("Automatic update check"));
    std::weak_ptr<bool> alive = alive_;
    check_([this, alive](std::optional<UpdateFeed::Release> release, bool failed) {
        const auto living = alive.lock();
        if (!living || !*living) return;
        if (release) {
            ORNXLogClass("AppDelegate", QStringLiteral("Version %1 is available").arg(release->version));
            if (offer_) offer_(*release);
        } else if (!failed) {
            ORNXLogClass("AppDelegate", QStringLiteral("No newer version in the update feed"));
        }
    });
    orv::MainThread::after(kIntervalNs, [this, alive] {
        const auto living = alive.lock();
        if (living && *living) turn();
    });
}
