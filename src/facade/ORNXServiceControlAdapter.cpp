#include "facade/ORNXServiceControlAdapter.h"

#include "facade/ORNXServiceManager.h"

// The service-control seam comes with the device-and-media API; until it is in the tree
// there is nothing to install.
#if __has_include("facade/ORNXServiceControl.h")
#include "facade/ORNXServiceControl.h"
#include "facade/OrvantidePrivate.h"

namespace {
class ServiceControl : public ORNXServiceControl {
public:
    explicit ServiceControl(ORNXServiceManager& manager) : manager_(manager) {}
    std::shared_ptr<ORNXHTTPServer> httpServer() const override { return manager_.httpServer(); }
    void refreshDevices() override { manager_.refreshDevices(); }
    void lookForKnownDevices() override { manager_.lookForKnownDevices(); }
    void stopDeviceDiscovery() override { manager_.stopDeviceDiscovery(); }
    void refresh() override { manager_.refresh(); }
    void terminateAllServices() override { OrvantidePrivate::sharedInstance().terminateAllServices(); }

private:
    ORNXServiceManager& manager_;  // the process's, never destroyed
};
}  // namespace

void ORNXServiceControlAdapter::install(ORNXServiceManager& manager)
{
    ORNXServiceControl::install(std::make_shared<ServiceControl>(manager));
}
#else
void ORNXServiceControlAdapter::install(ORNXServiceManager&) {}
#endif
