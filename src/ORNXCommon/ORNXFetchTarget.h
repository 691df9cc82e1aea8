// Where the app may connect when it fetches on a television's behalf (the media proxy's
// upstream, the HLS wrapper's playlists and segments) or at a URL a device handed it (its
// description, control and event URLs): never this machine (loopback, the unspecified
// address, any address of its interfaces), nor link-local, multicast or broadcast addresses.
// Televisions' own media servers sit on the LAN, so private ranges stay allowed.
//
// One exception, for URLs the app produced alone: the media proxy and the HLS wrapper relay
// the app's own files, so they may reach our own HTTP server's port (OwnServer::Reachable). A
// URL a device names never reaches our server, on any address of this machine: a
// description that points there would have the app send requests to itself. Nor does a URL
// that another server names: a redirect is followed to our server only when our server itself
// answered it, and a URI read in a playlist only when our server made that playlist from the
// app's own files (a playlist it relays from another server names that server's URIs). A
// request that reaches our server from this machine counts as the machine's own there (the
// live streams are served to loopback), so a server on the LAN must never be able to send the
// app to it.
//
// The check belongs to every hop (the first request and each redirect) and to the address
// actually dialled: a caller resolves the name, refuses it when any of its addresses is
// refused, and connects to the address it checked, so a second answer of the name server
// cannot move the connection elsewhere.
//
// Thread-safety: every function may be called from any thread.
#pragma once
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QString>
#include <QUrl>

class ORNXFetchTarget {
public:
    // Whether our own HTTP server's port on this machine may be reached (see above).
    enum class OwnServer { Refused, Reachable };

    // Whether a fetch may connect to `address` on `port`.
    static bool isAllowed(const QHostAddress& address, quint16 port, OwnServer own = OwnServer::Refused);
    // Whether `url` may be fetched as far as can be told before resolving its host: an
    // address is judged as it is, "localhost" names are refused, other names wait for the
    // resolution (pick()).
    static bool mayBeAllowed(const QUrl& url, OwnServer own = OwnServer::Refused);
    // The address `url` names when its host is an IP address (a literal is never looked up:
    // a name server would be asked for its name); null for a name.
    static QHostAddress literalAddress(const QUrl& url);
    // The address to dial for a resolved name: the first one, when every address of the
    // answer is allowed; a null address (and a reason in `error`) otherwise.
    static QHostAddress pick(const QHostInfo& info, quint16 port, QString* error = nullptr,
                             OwnServer own = OwnServer::Refused);

    // The embedded HTTP server's own port on this machine's addresses: the app's files are
    // served there and the proxy relays them to televisions that need it. The server names
    // its port when it starts listening and forgets it when it stops; nothing else on this
    // machine becomes reachable, and only with OwnServer::Reachable.
    static void allowOwnServer(quint16 port);
    static void forgetOwnServer(quint16 port);
    // Whether `address` on `port` is our own HTTP server, serving now: a dialled hop there
    // answered as our server (its redirects and playlists are the app's own).
    static bool isOwnServer(const QHostAddress& address, quint16 port);

    // Tests run their scripted servers on loopback: an endpoint named here is allowed while
    // it stays named. Never used outside tests.
    static void allowEndpointForTesting(const QHostAddress& address, quint16 port);
    static void forgetEndpointForTesting(const QHostAddress& address, quint16 port);
};
