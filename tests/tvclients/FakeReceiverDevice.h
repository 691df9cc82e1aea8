// A receiver-app device of the kinds WSServer routes to but that live in other clients
// (Samsung, LG): it records the messages it gets.
#pragma once
#include <QVariantMap>
#include <vector>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "tvclients/receiverapp/WSReceiverAppDevice.h"

class FakeReceiverDevice : public ORNXRendererDevice, public WSReceiverAppDevice {
public:
    FakeReceiverDevice(Kind kind, const QString& uuid, const QString& host) : kind_(kind)
    {
        setUuid(uuid);
        setHost(host);
    }
    int32_t mrType() const override { return ORNXRendererKindNativeApp; }
    Kind receiverKind() const override { return kind_; }
    void processMessage(const QVariantMap& message) override { messages.push_back(message); }
    bool acceptsPeerAddress(const QString& address) const override
    {
        return address == host() || (alternate_ && address == *alternate_);
    }
    std::optional<QString> alternateHost() const override { return alternate_; }
    void setAlternateHost(const QString& host) override { alternate_ = host; }

    std::vector<QVariantMap> messages;

private:
    const Kind kind_;
    std::optional<QString> alternate_;
};
