#include "ORNXDLNA/ORNXNativePlayers.h"

#include <array>
#include <utility>

#include "platform/Guarded.h"

namespace {

constexpr size_t kFamilies = 5;
using Slots = std::array<std::shared_ptr<ORNXNativePlayers>, kFamilies>;

orv::Guarded<Slots>& installedSlots()
{
    static auto* installed = new orv::Guarded<Slots>();  // never destroyed: read while exiting
    return *installed;
}

}  // namespace

std::shared_ptr<ORNXNativePlayers> ORNXNativePlayers::installed(Family family)
{
    return installedSlots().read([family](const Slots& s) { return s[static_cast<size_t>(family)]; });
}

void ORNXNativePlayers::install(Family family, std::shared_ptr<ORNXNativePlayers> players)
{
    std::shared_ptr<ORNXNativePlayers> old;
    installedSlots().with([&](Slots& s) { old = std::exchange(s[static_cast<size_t>(family)], std::move(players)); });
}

QString ORNXNativePlayers::nameOf(Family family)
{
    switch (family) {
        case Family::Cast:
            return QStringLiteral("Chromecast");
        case Family::Roku:
            return QStringLiteral("Roku");
        case Family::LGNative:
            return QStringLiteral("LG");
        case Family::Samsung:
            return QStringLiteral("Samsung");
        case Family::Relay:
            return QStringLiteral("relay");
    }
    return QString();
}
