// Events of a Cast connection (OCDeviceManager). Every method is optional: the defaults do
// nothing.
#pragma once
#include <optional>

#include "cast/OCCastError.h"

class OCDeviceManager;

class OCDeviceManagerDelegate {
public:
    virtual ~OCDeviceManagerDelegate() = default;
    // The TLS connection is up and the virtual connection opened. On the work queue.
    virtual void deviceManagerDidConnect(OCDeviceManager& deviceManager) {}
    // The connection failed (with an error) or the device closed it (without one). Reported
    // once per connection, on the work queue.
    virtual void deviceManagerDidFailToConnectWithError(OCDeviceManager& deviceManager,
                                                        const std::optional<OCCastError>& error)
    {
    }
    // disconnect() was called; always without error, on the caller's thread.
    virtual void deviceManagerDidDisconnectWithError(OCDeviceManager& deviceManager,
                                                     const std::optional<OCCastError>& error)
    {
    }
};
