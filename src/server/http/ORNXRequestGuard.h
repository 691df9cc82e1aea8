// Who may fetch what from the embedded HTTP server.
//
// - A request from this machine (loopback, or any address of one of its interfaces) that
//   carries an "Origin" header comes from a web page, and one whose "Host" is not an IP
//   address may come from a page that rebound a domain name to this machine: both are refused
//   (403) on every route.
// - The live screen streams go only to the registered playback devices (the current device
//   first) and to this machine; anyone else is refused (403).
// Any thread.
#pragma once
#include <QHostAddress>
#include <QList>
#include <QString>

class ORNXHTTPRequest;

namespace ORNXRequestGuard {
// The rule above for this machine's requests; true when the request may proceed.
bool isAcceptableLocalRequest(const QHostAddress& peer, const ORNXHTTPRequest& request);
// The same with this machine's addresses given (the interfaces' addresses above).
bool isAcceptableLocalRequest(const QHostAddress& peer, const ORNXHTTPRequest& request,
                              const QList<QHostAddress>& ownAddresses);
// True when `peer` may receive a live screen stream.
bool mayReceiveLiveStream(const QHostAddress& peer);
// The address as its plain text ("192.168.1.20"; IPv4-mapped IPv6 reduced to IPv4).
QString addressText(const QHostAddress& address);
}  // namespace ORNXRequestGuard
