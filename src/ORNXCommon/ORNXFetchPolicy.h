// The rules one fetch runs under. The defaults are the rules for the lists the app downloads
// (capabilities, support lists, drivers, bulletin): https only, redirect targets checked the
// same way, a size cap and a time-out. Other fetches loosen what they must, field by field.
#pragma once
#include <QUrl>
#include <QtGlobal>
#include <cstdint>
#include <functional>

#include "ORNXCommon/ORNXURLResponse.h"

struct ORNXFetchPolicy {
    // A downloaded list is tens of kilobytes; the cap bounds memory, not the lists.
    static constexpr qint64 kDefaultMaxBytes = 2 * 1024 * 1024;
    // Enough for a CDN hop or two; a loop must end.
    static constexpr int kDefaultMaxRedirects = 5;
    // A list server answers in seconds; a stalled transfer must not stay open for ever.
    static constexpr int64_t kDefaultTimeoutNs = 30'000'000'000;

    // Only https URLs, the first one and every redirect target; otherwise http and https.
    // Other schemes (file, data, ...) are never fetched.
    bool httpsOnly = true;
    // Whether a redirect may lead from https to http (never with httpsOnly).
    bool allowsDowngrade = false;
    // Redirects (301, 302, 303, 307, 308 with a Location) are followed here, request by
    // request, each target checked against this policy; false: a redirect is the final answer.
    bool followRedirects = true;
    // Redirects followed at most; one more ends the fetch with HTTPTooManyRedirects.
    int maxRedirects = kDefaultMaxRedirects;
    // The largest body taken in: a larger Content-Length ends the fetch at the head, a body
    // that grows past it ends it while receiving (DataLengthExceedsMaximum).
    qint64 maxBytes = kDefaultMaxBytes;
    // A fetch during which no byte moved for this long ends with TimedOut; 0: never.
    int64_t timeoutNs = kDefaultTimeoutNs;
    // Whether the body of the final answer is wanted, judged by its head (on the network
    // thread); when not, the fetch ends well right after the head. Unset: always.
    std::function<bool(const ORNXURLResponse&)> wantsBody;
    // For fetches on a television's behalf: every hop's host is resolved first and refused
    // when an address of it is one ORNXFetchTarget refuses (this machine, link-local,
    // multicast); the request then goes to the address checked.
    bool refusesLocalTargets = false;
    // With refusesLocalTargets: whether the request's own URL may reach our own HTTP server's
    // port on this machine, for URLs the app produced itself (the HLS wrapper relays the app's
    // own playlists). A URL a device handed over (description, control, event) never reaches
    // it. A redirect reaches it only when our own server answered the redirect: one from any
    // other server never leads there, whatever this says.
    bool reachesOwnServer = false;

    // Whether a fetch may request `url`: a valid http(s) URL with a host, as allowed above.
    bool allowsURL(const QUrl& url) const;
    // Whether a redirect from `from` to `to` may be followed.
    bool allowsRedirect(const QUrl& from, const QUrl& to) const;
};
