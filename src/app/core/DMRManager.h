// The application's device manager: the device chosen for playback and mirroring, and the
// answers the pipeline needs about it. Its creation installs it as the pipeline's
// DeviceManager, with the session engine's link to the SDK's device-and-media API
// (DevicesAndMediaLink); start() then starts the SDK with the mirroring engine as host
// delegate and the application's feature set (the host does it once at start-up).
#pragma once
#include <QObject>
#include <QString>
#include <memory>

#include "capture/DeviceManager.h"
#include "platform/Guarded.h"

class ORNXRendererDevice;

class DMRManager : public QObject, public DeviceManager {
    Q_OBJECT
public:
    static DMRManager& sharedInstance();
    ~DMRManager() override;

    // Starts the SDK (not in an extension): HTTP server, proxy, device clients, discovery.
    // Main thread; later calls do nothing.
    void start();

    // The chosen device, or nullptr. Announced by currentDeviceChanged on the setting thread.
    std::shared_ptr<ORNXRendererDevice> currentDevice() const;
    void setCurrentDevice(std::shared_ptr<ORNXRendererDevice> device);

    // The current device's alias; without a device it logs a warning and answers "SamsungTV".
    QString currentDeviceAlias() const override;
    // false without a device; true for Cast devices; otherwise the device-and-media API's answer.
    bool isCurrentDeviceCMAF() const override;
    // Always false in this edition.
    bool isCurrentDeviceHLS() const override;

signals:
    void currentDeviceChanged();

private:
    DMRManager();

    bool started_ = false;  // main thread
    // Set by the application, read by the pipeline's threads.
    orv::Guarded<std::shared_ptr<ORNXRendererDevice>> currentDevice_;
};
