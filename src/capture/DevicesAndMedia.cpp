#include "capture/DevicesAndMedia.h"

#include "platform/Installed.h"

namespace {
using Slot = orv::Installed<DevicesAndMedia::TransportStateProvider, DevicesAndMedia>;
}  // namespace

void DevicesAndMedia::setTransportStateProvider(TransportStateProvider newProvider)
{
    Slot::set(std::move(newProvider));
}

int32_t DevicesAndMedia::transportState()
{
    // Called unlocked: the provider takes the API's own lock.
    const TransportStateProvider read = Slot::get();
    return read ? read() : 0;
}
