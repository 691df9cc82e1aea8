#include "dlna/ORNXNativePlayback.h"

#include <array>
#include <mutex>

#include "platform/Installed.h"

namespace {
constexpr size_t kFamilies = 6;
struct PlaysTag {};
struct CMAFTag {};
using Clients = orv::Installed<std::array<ORNXNativePlayback::Client, kFamilies>, PlaysTag>;
using CMAF = orv::Installed<ORNXNativePlayback::CMAFQuery, CMAFTag>;
}  // namespace

void ORNXNativePlayback::install(Family family, Client client)
{
    static std::mutex installing;  // two families installed at once keep both
    std::lock_guard lock(installing);
    auto clients = Clients::get();
    clients[static_cast<size_t>(family)] = std::move(client);
    Clients::set(std::move(clients));
}

ORNXNativePlayback::Client ORNXNativePlayback::installed(Family family)
{
    return Clients::get()[static_cast<size_t>(family)];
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
