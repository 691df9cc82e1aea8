// The HLS wrapper: puts every URL of a remote HLS source behind the embedded HTTP server, so
// players that fetch remote HLS badly get it from this machine. A wrapped URL reads
//
//   <server URL>/hlswrapper/<signature>/<name>?src=<Base64 of the remote URL>
//
// where <name> is the remote URL's last path component in lower case ("data.ts" when it has
// none), so the URL ends like the resource (players judge the type by the ending), and
// <signature> is the remote URL's signature under the key of the playback's wrapper context
// (ORNXHLSWrapperContext): the server fetches only URLs the app wrapped itself, while the
// playback that wrapped them lives. The URIs of a playlist fetched through the wrapper are
// signed by the context that signed the playlist's URL.
//
// The signature also carries whether the fetch may reach our own HTTP server on this machine
// (ORNXHLSWrapperContext's scope): a URL the app wraps may (the app's own playlists and
// files); a URI of a fetched playlist may only when our own server made that playlist from the
// app's own files (its answer after redirects, on a route that relays nothing from another
// server: not "/hlswrapper/", "/hls_native/" or "/hls/"). A redirect from any other server
// never leads there either.
//
// The Chromecast and Roku clients hand their devices encodeToLocalURL(remote, context) and
// hold the context for the playback.
#pragma once
#include <QByteArray>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "ORNXCommon/ORNXFetchTarget.h"

class ORNXHLSWrapperContext;

class HLSm3u8Proxy {
public:
    // The origin sent with the cross-origin probe: a fixed page origin of this app.
    static inline const QByteArray kProbeOrigin = "http://orvantide.local";
    // How long the probe and every wrapper fetch may go without progress.
    static constexpr int64_t kFetchTimeoutNs = 15'000'000'000;
    // The largest resource the wrapper serves (it holds each one whole).
    static constexpr qint64 kMaxResourceBytes = 64 * 1024 * 1024;

    using Completion = std::function<void(std::optional<QByteArray> data)>;
    using OwnServer = ORNXFetchTarget::OwnServer;
    // A fetch's body (nothing on an error or a status other than 2xx), its final URL, and
    // whether our own server gave that answer from the app's own files (not relaying another
    // server's, ORNXHTTPConnection::answersWithAppsOwnContent).
    using FetchCompletion =
        std::function<void(std::optional<QByteArray> body, QUrl finalURL, bool fromOwnServer)>;

    // The wrapper URL of `remoteURL`, signed by `context` with `scope` (Reachable: the app
    // produced the URL); the remote URL itself when its text contains "ORNXNoProxy" and its
    // server allows every origin.
    static QUrl encodeToLocalURL(const QUrl& remoteURL, const ORNXHLSWrapperContext& context,
                                 OwnServer scope = OwnServer::Reachable);
    // The remote URL of a wrapper URL (a full URL or the request's path and query), or an
    // empty URL when it has no "src" value or no signature of a live context; `signer` and
    // `scope`, when given, receive that context and the scope it signed.
    static QUrl decodeTORemoteURL(const QUrl& wrapperURL,
                                  std::shared_ptr<ORNXHLSWrapperContext>* signer = nullptr,
                                  OwnServer* scope = nullptr);
    // Whether the server answers an OPTIONS probe with "Access-Control-Allow-Origin: *".
    // Waits for the answer; on the network thread (where the answer would arrive) it answers
    // false at once.
    static bool providesCORS(const QUrl& url, OwnServer scope = OwnServer::Reachable);
    // Fetches the remote playlist of a wrapper URL and rewrites it under the context that
    // signed the URL; the completion runs on the network thread with the text, or nothing
    // when the fetch failed or the context ended meanwhile.
    static void proxyDataForM3U8URL(const QUrl& wrapperURL, Completion completion);
    // Every URI of the playlist (URI lines and URI="..." attributes) resolved against
    // `playlistURL` and wrapped, signed by `context` with `scope` (Reachable only for a
    // playlist our own server made from the app's own files); a URI the scope does not let
    // the wrapper fetch (this machine, link-local, multicast) stays as written. Blank lines
    // dropped; every line ends in "\n".
    static QByteArray rewritePlaylist(const QByteArray& body, const QUrl& playlistURL,
                                      const ORNXHLSWrapperContext& context,
                                      OwnServer scope = OwnServer::Refused);
    // Fetches `url` (http or https; our own server only with `scope` Reachable, and through a
    // redirect only when our own server redirected); the completion runs on the network thread.
    static void fetch(const QUrl& url, OwnServer scope, FetchCompletion completion);
};
