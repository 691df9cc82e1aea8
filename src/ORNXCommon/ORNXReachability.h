// Whether a URL's host lies on this machine's directly attached networks.
//
// The answers read the URL as written: the host must be an address (or "localhost"). A host
// name is never looked up here: a lookup can wait for a name server that does not answer for
// as long as the resolver's time-out (30 s and more), and the callers ask on the main thread;
// pseudo URLs such as the live screen's "mirror://OurScreen" name no host on any network.
#pragma once
#include <QHostAddress>
#include <QList>
#include <QUrl>

class ORNXReachability {
public:
    // The host is an address on a network one of the interfaces that are up is directly
    // attached to (loopback included). A host name answers false.
    static bool isLocalNetworkURL(const QUrl& url);
    // The host is an address of this machine ("localhost" included). A host name answers false.
    static bool isLocalURL(const QUrl& url);

    // The addresses the host stands for without a lookup: its address, or loopback for
    // "localhost"; empty for any other name.
    static QList<QHostAddress> addressesForHost(const QString& host);
};
