#include "tvclients/firetv_dial/DialFinder.h"

#include "tvclients/RendererRegistration.h"
#include "tvclients/TVClientFinders.h"
#include "tvclients/firetv_dial/DialDevice.h"

std::shared_ptr<DialFinder> DialFinder::onlyInstance()
{
    static const std::shared_ptr<DialFinder> instance = [] {
        auto finder = create();
        TVClientFinders::installOnce();
        return finder;
    }();
    return instance;
}

std::shared_ptr<DialFinder> DialFinder::create()
{
    return std::shared_ptr<DialFinder>(new DialFinder());
}

void DialFinder::addDialDevice(const DevicePtr& device)
{
    if (!device) return;
    const auto dial = DialDevice::create(device, weak_from_this());
    dialDeviceDetected(dial, true);
    if (dial->alias() == QLatin1String("FIRETVDIAL")) dialDeviceDidBecomeActive(dial);
}

std::shared_ptr<DialDevice> DialFinder::deviceWithUUID(const QString& uuid) const
{
    for (const auto& device : dialDevices())
        if (device->uuid() == uuid) return device;
    return nullptr;
}

std::shared_ptr<DialDevice> DialFinder::deviceWithFriendlyName(const QString& name) const
{
    for (const auto& device : dialDevices())
        if (device->friendlyName() == name) return device;
    return nullptr;
}

std::vector<std::shared_ptr<DialDevice>> DialFinder::activeDevices() const
{
    auto devices = dialDevices();
    std::erase_if(devices, [](const auto& device) { return !device->isActiveDialDevice(); });
    return devices;
}

std::vector<std::shared_ptr<DialDevice>> DialFinder::dialDevices() const
{
    return devices_.snapshot();
}

void DialFinder::resetDeviceList()
{
    for (const auto& device : activeDevices())
        if (const auto uuid = device->uuid()) RendererRegistration::removeDeviceWithUUID(*uuid);
    devices_.with([](auto& devices) { devices.clear(); });
}

void DialFinder::dialDeviceDetected(const std::shared_ptr<DialDevice>& device, bool)
{
    if (!device) return;
    const auto uuid = device->uuid();
    devices_.with([&](auto& devices) {
        for (auto& listed : devices)
            if (listed->uuid() == uuid) {
                listed = device;
                return;
            }
        devices.push_back(device);
    });
}

void DialFinder::dialDeviceDidBecomeActive(const std::shared_ptr<DialDevice>& device)
{
    if (!device) return;
    RendererRegistration::addMediaRenderer(device);
    device->setIsActiveDialDevice(true);
}

void DialFinder::dialDeviceRemoved(const std::shared_ptr<DialDevice>& device)
{
    if (!device) return;
    const auto uuid = device->uuid();
    devices_.with([&](auto& devices) {
        std::erase_if(devices, [&](const auto& listed) { return listed->uuid() == uuid; });
    });
    if (uuid) RendererRegistration::removeDeviceWithUUID(*uuid);
}
