#include "tvclients/SamsungLGFinders.h"

#include <mutex>

#include "tvclients/lg/LGTVWSFinder.h"
#include "tvclients/samsung/SAMSUNGWSDevice.h"
#include "tvclients/samsung/SAMSUNGWSFinder.h"

void SamsungLGFinders::installOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The finders are made on first use: only the families whose switch is on are asked.
        ORNXReceiverAppFinders::install(std::make_shared<SamsungLGFinders>(
            [] { return SAMSUNGWSFinder::onlyInstance(); }, [] { return LGTVWSFinder::onlyInstance(); }));
    });
}

ORNXReceiverAppFinders::DevicePtr SamsungLGFinders::FindSamsungNativePlayerOnDevice(const DevicePtr& device)
{
    const auto finder = samsung_ ? samsung_() : nullptr;
    return finder ? finder->FindNativePlayerOnDevice(device) : device;
}

ORNXReceiverAppFinders::DevicePtr SamsungLGFinders::FindLGNativePlayerOnDevice(const DevicePtr& device)
{
    const auto finder = lg_ ? lg_() : nullptr;
    return finder ? finder->FindNativePlayerOnDevice(device) : device;
}

void SamsungLGFinders::samsungRendererRemoved(const QString& uuid)
{
    const auto finder = samsung_ ? samsung_() : nullptr;
    if (!finder) return;
    if (const auto device = finder->deviceWithDLNAUUID(uuid)) finder->WSDeviceRemoved(device);
}

void SamsungLGFinders::resetSamsungDeviceList()
{
    if (const auto finder = samsung_ ? samsung_() : nullptr) finder->resetDeviceList();
}

void SamsungLGFinders::resetLGDeviceList()
{
    if (const auto finder = lg_ ? lg_() : nullptr) finder->resetDeviceList();
}
