// What the control point tells its listeners (the media controller): a root device whose
// descriptions have all arrived was added, or a device (root, then each embedded one) is
// gone. Called on the control point's queue; answers 0 for success or a negative code.
#pragma once
#include "dlna/ORNXUPnPDeviceData.h"

class ORNXUPnPCtrlPointListener {
public:
    virtual ~ORNXUPnPCtrlPointListener() = default;
    virtual int OnDeviceAdded(const ORNXUPnPDeviceData::Ptr& device) = 0;
    virtual int OnDeviceRemoved(const ORNXUPnPDeviceData::Ptr& device) = 0;
};
