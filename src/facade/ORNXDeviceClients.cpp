#include "facade/ORNXDeviceClients.h"

#include "facade/ORNXDefaultDeviceClients.h"
#include "platform/Installed.h"

std::shared_ptr<ORNXDeviceClients> ORNXDeviceClients::installed()
{
    if (auto clients = orv::Installed<std::shared_ptr<ORNXDeviceClients>>::get()) return clients;
    static const auto real = std::make_shared<ORNXDefaultDeviceClients>();
    return real;
}

void ORNXDeviceClients::install(std::shared_ptr<ORNXDeviceClients> clients)
{
    orv::Installed<std::shared_ptr<ORNXDeviceClients>>::set(std::move(clients));
}
