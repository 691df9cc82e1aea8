// The application's device manager as the mirroring pipeline sees it: the answers the
// encoders, the audio pipeline and the stream provider need about the current device.
//
// The device manager (DMRManager) lives in the application above the pipeline and installs
// itself here when it is created; tests install a fake. While none is installed, the
// answers are those of a device manager without a current device. Any thread.
#pragma once
#include <QString>
#include <memory>

class ORNXRendererDevice;

class DeviceManager {
public:
    // What the device manager answers for the alias when no device is current (the most
    // common television).
    static constexpr const char* kAliasWithoutDevice = "SamsungTV";

    virtual ~DeviceManager() = default;

    // The current device's alias; without a device "SamsungTV".
    virtual QString currentDeviceAlias() const = 0;
    // The current device takes the framed CMAF stream; false without a device.
    virtual bool isCurrentDeviceCMAF() const = 0;
    // The current device streams HLS segments; false without a device.
    virtual bool isCurrentDeviceHLS() const = 0;
    // The current device, or nullptr. A device manager without devices of its own answers none.
    virtual std::shared_ptr<ORNXRendererDevice> currentDevice() const { return nullptr; }
    // Sends the receiver app of the current device the stream's orientation and aspect ratio
    // (devices without a receiver app ignore it). Called on a worker thread.
    virtual void sendAppInformationUpdateToDevice() {}

    // The installed device manager, or nullptr.
    static std::shared_ptr<DeviceManager> installed();
    // Replaces the installed device manager (nullptr removes it).
    static void install(std::shared_ptr<DeviceManager> manager);

    // Reads through the installed device manager; without one, the answers for no device.
    static QString sessionDeviceAlias();
    static bool sessionDeviceIsCMAF();
    static bool sessionDeviceIsHLS();
};
