#include "ORNXDLNA/ORNXNativePlayback.h"

#include <array>

#include "platform/Installed.h"

namespace {
constexpr size_t kFamilies = 6;
struct PlaysTag {};
struct CMAFTag {};
using Plays = orv::Installed<std::array<ORNXNativePlayback::Play, kFamilies>, PlaysTag>;
using CMAF = orv::Installed<ORNXNativePlayback::CMAFQuery, CMAFTag>;
}  // namespace

void ORNXNativePlayback::install(Family family, Play play)
{
    auto plays = Plays::get();
    plays[static_cast<size_t>(family)] = std::move(play);
    Plays::set(std::move(plays));
}

ORNXNativePlayback::Play ORNXNativePlayback::installed(Family family)
{
    return Plays::get()[static_cast<size_t>(family)];
}

void ORNXNativePlayback::installLGCMAFQuery(CMAFQuery query)
{
    CMAF::set(std::move(query));
}

bool ORNXNativePlayback::lgSupportsCMAF(const std::shared_ptr<ORNXRendererDevice>& device)
{
    const auto query = CMAF::get();
    return query && query(device);
}

QString ORNXNativePlayback::familyName(Family family)
{
    switch (family) {
        case Family::Cast:
            return QStringLiteral("Cast");
        case Family::Roku:
            return QStringLiteral("Roku");
        case Family::FireTV:
            return QStringLiteral("Fire TV");
        case Family::LG:
            return QStringLiteral("LG");
        case Family::Samsung:
            return QStringLiteral("Samsung");
        case Family::Relay:
            return QStringLiteral("relay");
    }
    return {};
}
