// How the Roku, Fire TV and DIAL registries put devices into the renderer registry and take
// them out: additions go to the main thread without waiting, removals wait for it (inline on
// the main thread). Never call these while holding a lock. Nothing happens while no registry
// is installed.
#pragma once
#include <QString>
#include <memory>

class ORNXRendererDevice;

class RendererRegistration {
public:
    static void addMediaRenderer(const std::shared_ptr<ORNXRendererDevice>& device);
    static void removeDeviceWithUUID(const QString& uuid);
    // Makes the UPnP control point forget the device, so that its next announcement is taken
    // as a new device (main thread, waiting).
    static void removeDeviceFromPlt(const std::shared_ptr<ORNXRendererDevice>& device);
    // Deselects the current device and forgets the remembered selection (main thread, waiting).
    static void unsetCurrentDevice();
};
