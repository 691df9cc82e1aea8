// The relay client as its players reach it: one relay message dictionary ("action", "peer",
// "content", "contenttype", "sequencenumber") to be written as JSON and sent on the relay
// connection. Implemented by the relay client.
#pragma once
#include <QVariantMap>

class RUDDeviceDelegate {
public:
    virtual ~RUDDeviceDelegate() = default;
    virtual void sendMesageDict(const QVariantMap& message) = 0;
};
