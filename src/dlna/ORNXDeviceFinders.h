// The Roku, Fire TV and DIAL finders as UPnP discovery and the renderer registry reach them.
//
// The media-controller bridge hands every Roku player and DIAL device that the UPnP library
// announces to the finder that takes that kind, and the renderer registry asks the Fire TV
// finder about each new renderer. The finders live beside renderer control (src/tvclients);
// they install their implementation at start-up with install(). Nothing is handed over while
// none is installed: callers test installed() for nullptr first.
//
// Threads: the add... calls and isFireTVDialDeviceUUID come on a UPnP library thread (the
// finders move their own work to the main thread); the others come on the main thread.
#pragma once
#include <QString>
#include <memory>

#include "platform/Installed.h"

class ORNXRendererDevice;

class ORNXDeviceFinders {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    virtual ~ORNXDeviceFinders() = default;

    // Roku finder.
    // Takes over a Roku player found by UPnP ("urn:roku-com:device:player").
    virtual void addRokuDevice(const DevicePtr& device) = 0;
    // Removes every active Roku device from the renderer registry and empties the Roku list
    // (the Roku finder's resetDeviceList); the registry calls it when the local address changes.
    virtual void resetRokuDeviceList() = 0;

    // Fire TV finder.
    // Takes over an Amazon Fire TV found by DIAL (manufacturer "Amazon", model name with "AFT").
    virtual void addFireTVDialDevice(const DevicePtr& device) = 0;
    // true when the UUID belongs to a Fire TV found by DIAL; its UPnP removal is then ignored.
    virtual bool isFireTVDialDeviceUUID(const QString& uuid) = 0;
    // The device to register in place of a newly found renderer: the same object, a Fire TV
    // device that replaces it, or nullptr when the finder has taken the renderer over.
    virtual DevicePtr FindNativePlayerOnDevice(const DevicePtr& device) = 0;
    // Forgets the Fire TV device with that DLNA UUID (the registry removed that UUID).
    virtual void removeDeviceWithDLNAUUID(const QString& uuid) = 0;

    // DIAL finder.
    // Takes over any other DIAL device ("urn:dial-multiscreen-org:device:dial").
    virtual void addDialDevice(const DevicePtr& device) = 0;

    // The installed finders, or nullptr. Any thread.
    static std::shared_ptr<ORNXDeviceFinders> installed()
    {
        return orv::Installed<std::shared_ptr<ORNXDeviceFinders>>::get();
    }
    // Replaces the installed finders (nullptr removes them). Any thread.
    static void install(std::shared_ptr<ORNXDeviceFinders> finders)
    {
        orv::Installed<std::shared_ptr<ORNXDeviceFinders>>::set(std::move(finders));
    }
};
