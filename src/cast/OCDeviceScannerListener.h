// What the device scanner tells its listeners. Both methods are optional (the defaults do
// nothing); they run on the scanner's runner.
#pragma once
#include <memory>

class OCDevice;

class OCDeviceScannerListener {
public:
    virtual ~OCDeviceScannerListener() = default;
    // A found service resolved to a usable address.
    virtual void deviceDidComeOnline(const std::shared_ptr<const OCDevice>& device) {}
    // The service went away; the record holds its last address, or "" and port 0.
    virtual void deviceDidGoOffline(const std::shared_ptr<const OCDevice>& device) {}
};
