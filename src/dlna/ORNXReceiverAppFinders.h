// The Samsung and LG finders as the renderer registry reaches them: each may put its own
// receiver-app device in place of a DLNA renderer the registry is about to add, hears of
// removed renderers, and forgets its devices when the devices are reloaded.
//
// The finders live beside renderer control (src/tvclients/samsung and lg/) and install their
// implementation at start-up with install(); the registry calls a finder only while its
// feature switch (SAMSUNGNATIVE_SUPPORT, LGNATIVE_SUPPORT) is on and an implementation is
// installed.
//
// Every call comes on the main thread; an implementation never calls back into the registry
// while it holds a lock of its own.
#pragma once
#include <QString>
#include <memory>

#include "platform/Installed.h"

class ORNXRendererDevice;

class ORNXReceiverAppFinders {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    virtual ~ORNXReceiverAppFinders() = default;

    // The device to register in place of `device` (the same object when the finder keeps out).
    virtual DevicePtr FindSamsungNativePlayerOnDevice(const DevicePtr& device) = 0;
    virtual DevicePtr FindLGNativePlayerOnDevice(const DevicePtr& device) = 0;
    // The registry is removing the renderer with this UUID: the Samsung device standing in for
    // it (by its DLNA UUID) leaves the Samsung list.
    virtual void samsungRendererRemoved(const QString& uuid) = 0;
    // The devices are reloaded: each finder forgets its televisions.
    virtual void resetSamsungDeviceList() = 0;
    virtual void resetLGDeviceList() = 0;

    static std::shared_ptr<ORNXReceiverAppFinders> installed()
    {
        return orv::Installed<std::shared_ptr<ORNXReceiverAppFinders>>::get();
    }
    static void install(std::shared_ptr<ORNXReceiverAppFinders> finders)
    {
        orv::Installed<std::shared_ptr<ORNXReceiverAppFinders>>::set(std::move(finders));
    }
};
