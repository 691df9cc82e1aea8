// A renderer registry for tests: the device list, current index and current controller are
// set directly, and every registration, selection and playback call is recorded.
//
//   auto registry = FakeMediaControllerWrapper::install();   // becomes defaultWrapper()
//   registry->setDevices({tv}); registry->setCurrentIndex(0);
//   ...
//   ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
#pragma once
#include <vector>

#include "ORNXDLNA/ORNXMediaControllerWrapper.h"

class FakeMediaControllerWrapper : public ORNXMediaControllerWrapper {
public:
    static std::shared_ptr<FakeMediaControllerWrapper> install();

    void setDevices(std::vector<DevicePtr> devices);
    void setCurrentIndex(int64_t index);  // keeps the current controller
    void setCurrentMediaRenderer(std::shared_ptr<ORNXMediaRenderer> renderer);
    // Parks a device as unsupported (offered again by recheckUnsupportedDevices).
    void parkUnsupported(const DevicePtr& device);

    // Recorded calls.
    std::vector<DevicePtr> addedDevices() const;
    std::vector<QString> removedUUIDs() const;
    std::vector<QString> selectedUUIDs() const;
    int recheckCount() const;
    int playCount() const;
    int stopCount() const;

    void addMediaRenderer(const DevicePtr& device) override;
    void removeDeviceWithUUID(const QString& uuid) override;
    void recheckUnsupportedDevices() override;
    bool setCurrentDeviceWithUUID(const QString& uuid, bool silentInit) override;
    void play(const std::shared_ptr<ORNXMediaItem>& item, bool force,
              const std::shared_ptr<const ORNXPlaybackOptions>& options) override;
    void stop() override;

private:
    struct Calls {
        std::vector<DevicePtr> added;
        std::vector<QString> removed;
        std::vector<QString> selected;
        int recheckCount = 0;
        int playCount = 0;
        int stopCount = 0;
    };
    orv::Guarded<Calls> calls_;
};
