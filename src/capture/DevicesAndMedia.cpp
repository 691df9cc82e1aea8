#include "capture/DevicesAndMedia.h"

#include "platform/Installed.h"

namespace {
using Slot = orv::Installed<DevicesAndMedia::TransportStateProvider, DevicesAndMedia>;
using ApiSlot = orv::Installed<std::shared_ptr<DevicesAndMedia::Api>>;
}  // namespace

void DevicesAndMedia::setTransportStateProvider(TransportStateProvider newProvider)
{
    Slot::set(std::move(newProvider));
}

int32_t DevicesAndMedia::transportState()
{
    // Called unlocked: the provider takes the API's own lock.
    if (const TransportStateProvider read = Slot::get()) return read();
    if (const auto api = ApiSlot::get()) return api->transportState();
    return 0;
}

void DevicesAndMedia::install(std::shared_ptr<Api> api)
{
    ApiSlot::set(std::move(api));
}

std::shared_ptr<DevicesAndMedia::Api> DevicesAndMedia::installed()
{
    return ApiSlot::get();
}
