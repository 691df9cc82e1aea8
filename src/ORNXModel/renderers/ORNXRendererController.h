// The controller of one selected renderer device, as the media model sees it: the DIDL-Lite
// writer asks it for the device it drives and for the device's workarounds. The renderer
// control layer's ORNXMediaRenderer implements it; tests use a fake.
#pragma once
#include <QString>
#include <memory>

class ORNXRendererDevice;

class ORNXRendererController {
public:
    virtual ~ORNXRendererController() = default;

    // The device this controller drives.
    virtual std::shared_ptr<ORNXRendererDevice> rendererDevice() const = 0;
    // true when the capability database's workaround set of the controlled device contains
    // `name` exactly; never fails. Any thread.
    virtual bool isWorkaroundEnabled(const QString& name) const = 0;
};
