// Finds media renderers that do not answer discovery: probes every address of the local /24
// network (the own address's first three parts; the own address is skipped) on the ports
// where some televisions publish their UPnP description, one address at a time with its
// ports in parallel, fetches the description from each port that accepts a connection, reads
// the device's UUID from its UDN and hands UUID and description URL to the delegate.
//
// Only the network of the given address is probed (by default the local address of
// ORNXNetworking). A scanner keeps itself alive until the scan and its description fetches
// have ended.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>

#include "ORNXCommon/ORNXPortScannerDelegate.h"
#include "ORNXCommon/ORNXURLConnectionDelegate.h"
#include "platform/Guarded.h"

namespace orv {
class SerialQueue;
}  // namespace orv

class ORNXPortScanner : public ORNXURLConnectionDelegate,
                        public std::enable_shared_from_this<ORNXPortScanner> {
public:
    struct KnownRenderer {
        int port;
        QString descriptionPath;  // "" for the root
    };
    // The six ports, in probe order.
    static QList<KnownRenderer> defaultPortTable();

    // A connection attempt waits this long: a device on the local network answers far sooner.
    static constexpr int kConnectTimeoutMs = 100;
    // A description larger than this is no device description; it is dropped.
    static constexpr qsizetype kMaxDescriptionBytes = 1 << 20;
    // The last address of a /24 (the broadcast address is probed too, as some devices answer it).
    static constexpr int kLastAddressPart = 255;

    // `ownAddress` empty: the local address of ORNXNetworking.
    static std::shared_ptr<ORNXPortScanner> create(
        const QString& ownAddress = QString(), const QList<KnownRenderer>& portTable = defaultPortTable());
    ~ORNXPortScanner() override;

    void setDelegate(std::weak_ptr<ORNXPortScannerDelegate> delegate);
    std::shared_ptr<ORNXPortScannerDelegate> delegate() const;

    // Logs the own address and base and starts probing (nothing when there is no IPv4 address).
    void scanNetwork();
    // Fetches http://<address>:<port>/<path of the port> on the network thread.
    void requestDescriptionAtAddress(const QString& address, const QString& port);
    // Ends the scan; the scanner lets go of itself once pending fetches are done.
    void finish();
    bool isFinished() const { return finished_.load(); }

    // The UUID in a description (the UDN's text after its first five characters), or null.
    static QString uuidFromDescription(const QByteArray& description);

    void connectionDidReceiveResponse(ORNXURLConnection& connection,
                                      const ORNXURLResponse& response) override;
    void connectionDidReceiveData(ORNXURLConnection& connection, const QByteArray& data) override;
    void connectionDidFinishLoading(ORNXURLConnection& connection) override;
    void connectionDidFailWithError(ORNXURLConnection& connection, const ORNXURLError& error) override;

private:
    ORNXPortScanner(const QString& ownAddress, const QList<KnownRenderer>& portTable);
    // The deleter of every reference: never ends the scanner on its own response queue.
    static void destroy(ORNXPortScanner* scanner);
    // On the response queue.
    void checkAddress();
    void socketReported();
    void endDescription(const QString& urlText);
    void releaseWhenIdle();

    const QString myIP_;
    const QString ipAddressBase_;  // "a.b.c." of an IPv4 address, else empty
    const QList<KnownRenderer> portTable_;
    const std::unique_ptr<orv::SerialQueue> responseQueue_;

    // Only on the response queue.
    int ip_ = 1;
    int requestCounter_ = 0;

    // Shared by the caller, the response queue and the network thread's fetches.
    struct Shared {
        std::weak_ptr<ORNXPortScannerDelegate> delegate;
        QHash<QString, QByteArray> connections;  // URL text -> bytes received
        QHash<QString, std::shared_ptr<ORNXURLConnection>> fetches;
        std::shared_ptr<ORNXPortScanner> self;  // held while working
    };
    orv::Guarded<Shared> shared_;
    std::atomic<bool> finished_{false};
};
