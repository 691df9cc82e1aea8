#include "capture/DevicesAndMedia.h"

#include "platform/Guarded.h"

namespace {
// Never destroyed: encoder threads may still ask while the process exits.
orv::Guarded<DevicesAndMedia::TransportStateProvider>& provider()
{
    static auto* installed = new orv::Guarded<DevicesAndMedia::TransportStateProvider>();
    return *installed;
}
}  // namespace

void DevicesAndMedia::setTransportStateProvider(TransportStateProvider newProvider)
{
    provider().set(std::move(newProvider));
}

int32_t DevicesAndMedia::transportState()
{
    // Called unlocked: the provider takes the API's own lock.
    const TransportStateProvider read = provider().snapshot();
    return read ? read() : 0;
}
