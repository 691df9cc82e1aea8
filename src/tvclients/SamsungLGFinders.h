// The Samsung and LG finders behind the renderer registry's receiver-app hooks. Installed
// once, when the first of the two families starts (the service manager, with its switch on).
#pragma once
#include <functional>
#include <memory>

#include "dlna/ORNXReceiverAppFinders.h"

class LGTVWSFinder;
class SAMSUNGWSFinder;

class SamsungLGFinders : public ORNXReceiverAppFinders {
public:
    using SamsungSource = std::function<std::shared_ptr<SAMSUNGWSFinder>()>;
    using LGSource = std::function<std::shared_ptr<LGTVWSFinder>()>;

    // Installs the process's finders unless this process already did (any thread).
    static void installOnce();
    // Finders of the caller's (tests).
    SamsungLGFinders(SamsungSource samsung, LGSource lg) : samsung_(std::move(samsung)), lg_(std::move(lg)) {}

    DevicePtr FindSamsungNativePlayerOnDevice(const DevicePtr& device) override;
    DevicePtr FindLGNativePlayerOnDevice(const DevicePtr& device) override;
    void samsungRendererRemoved(const QString& uuid) override;
    void resetSamsungDeviceList() override;
    void resetLGDeviceList() override;

private:
    const SamsungSource samsung_;
    const LGSource lg_;
};
