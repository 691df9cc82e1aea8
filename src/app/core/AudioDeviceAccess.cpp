#include "app/core/AudioDeviceAccess.h"

#include "platform/Guarded.h"

namespace {
orv::Guarded<std::shared_ptr<AudioDeviceAccess>>& current()
{
    static orv::Guarded<std::shared_ptr<AudioDeviceAccess>> access{std::make_shared<AudioDeviceAccess>()};
    return access;
}
}  // namespace

std::shared_ptr<AudioDeviceAccess> AudioDeviceAccess::shared()
{
    return current().snapshot();
}

void AudioDeviceAccess::setShared(std::shared_ptr<AudioDeviceAccess> access)
{
    current().set(access ? std::move(access) : std::make_shared<AudioDeviceAccess>());
}
