// What the LG finder needs of one LG television's device (LGTVWSDevice) beyond what every
// playback device answers (host, uuid, isActive, isCurrentDevice, the playback operations):
// where it came from, its activation and its link. The LG device implements it.
//
// Every call comes on the main thread.
#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ORNXRendererDevice;

class LGTVFinderDevice {
public:
    virtual ~LGTVFinderDevice() = default;

    // The playback device this is (registered in the renderer registry).
    virtual std::shared_ptr<ORNXRendererDevice> rendererDevice() = 0;
    // The UUID of the second-screen service it was made from (empty for a relay player).
    virtual QString serviceUuid() const = 0;
    // Made from a relay player rather than from a discovered service.
    virtual bool isFromRelay() const = 0;
    virtual bool isActiveLGTVWSDevice() const = 0;
    virtual void setIsActiveLGTVWSDevice(bool active) = 0;
    // The UUID of the DLNA renderer of the same television, which the device stands in for.
    virtual void setDLNAuuid(const QString& uuid) = 0;
    virtual void closeSocket() = 0;
    // Whether the receiver app is installed; the answer comes later (main thread), or never
    // when `completion` is empty.
    virtual bool isAppInstalledInDevice(std::function<void(bool)> completion) = 0;
};
