// Whether a URL's host lies on this machine's directly attached networks.
#pragma once
#include <QHostAddress>
#include <QList>
#include <QUrl>

class ORNXReachability {
public:
    // The host (an address, or a name, which is resolved and may wait for that) is on a
    // network one of the interfaces that are up is directly attached to (loopback included).
    static bool isLocalNetworkURL(const QUrl& url);
    // The host is an address of this machine.
    static bool isLocalURL(const QUrl& url);

    // The addresses a host stands for (resolved when it is a name; empty on failure).
    static QList<QHostAddress> addressesForHost(const QString& host);
};
