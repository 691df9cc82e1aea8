// A playback device whose receiver app talks back to us over WSServer (Samsung, LG and Fire TV
// receiver apps). The server finds it as the current renderer's device (or through the Fire TV
// registry and the LG client) and hands it the inner messages of its app.
//
// Every call comes on the main thread.
#pragma once
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class WSReceiverAppDevice {
public:
    enum class Kind { Samsung, LG, FireTV };

    virtual ~WSReceiverAppDevice() = default;

    virtual Kind receiverKind() const = 0;
    // One inner message ("message" of the envelope) of the device's receiver app.
    virtual void processMessage(const QVariantMap& message) = 0;
    // Whether a receiver connection from `address` (an IPv4 address in text) belongs to this
    // device: the device's own host, or another address the device knows it by.
    virtual bool acceptsPeerAddress(const QString& address) const = 0;

    // Run by the server each time it starts while this device is current (Samsung, Fire TV).
    virtual std::function<void()> socketServerReady() const { return {}; }
    // The server stopped while this device was current (Samsung).
    virtual void wsServerSocketClosed() {}
    // The address the LG app reports when it differs from the television's host (LG).
    virtual std::optional<QString> alternateHost() const { return std::nullopt; }
    virtual void setAlternateHost(const QString& host) {}
    // The LG receiver app has been launched on the television (LG).
    virtual bool isReceiverAppLaunched() const { return false; }
};
