// A renderer registry for tests of the layers below renderer control: the device list, the
// current index and the current controller are set directly, and re-checks are counted.
//
//   auto registry = FakeRendererRegistry::install();   // becomes defaultRegistry()
//   registry->setDevices({tv}); registry->setCurrentIndex(0);
//   ...
//   ORNXRendererRegistry::setDefaultRegistry(nullptr);
#pragma once
#include <mutex>
#include <vector>

#include "ORNXModel/renderers/ORNXRendererRegistry.h"

class FakeRendererRegistry : public ORNXRendererRegistry {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    static std::shared_ptr<FakeRendererRegistry> install();

    void setDevices(std::vector<DevicePtr> devices);
    void setCurrentIndex(int64_t index);  // -1 or out of range: no current device
    void setCurrentRendererController(std::shared_ptr<ORNXRendererController> controller);
    int recheckCount() const;

    // The device at the current index; its controller only while there is one, as the
    // registry answers.
    DevicePtr currentDevice() const override;
    std::shared_ptr<ORNXRendererController> currentRendererController() const override;
    DevicePtr rendererDeviceWithHost(const QString& host) const override;  // the last one listed
    void recheckUnsupportedDevices() override;

private:
    mutable std::mutex mutex_;
    std::vector<DevicePtr> devices_;
    int64_t currentIndex_ = -1;
    std::shared_ptr<ORNXRendererController> controller_;
    int recheckCount_ = 0;
};
