// The HLS wrapper: puts every URL of a remote HLS source behind the embedded HTTP server, so
// players that fetch remote HLS badly get it from this machine. A wrapped URL reads
//
//   <server URL>/hlswrapper/<signature>/<name>?src=<Base64 of the remote URL>
//
// where <name> is the remote URL's last path component in lower case ("data.ts" when it has
// none), so the URL ends like the resource (players judge the type by the ending), and
// <signature> (ORNXURLSignature) makes the server fetch only URLs the app wrapped itself.
//
// The Chromecast and Roku clients hand their devices encodeToLocalURL(remote).
#pragma once
#include <QByteArray>
#include <QUrl>
#include <functional>
#include <optional>

class HLSm3u8Proxy {
public:
    // The origin sent with the cross-origin probe: a fixed page origin of this app.
    static inline const QByteArray kProbeOrigin = "http://orvantide.local";
    // How long the probe and every wrapper fetch may go without progress.
    static constexpr int64_t kFetchTimeoutNs = 15'000'000'000;
    // The largest resource the wrapper serves (it holds each one whole).
    static constexpr qint64 kMaxResourceBytes = 64 * 1024 * 1024;

    using Completion = std::function<void(std::optional<QByteArray> data)>;

    // The wrapper URL of `remoteURL`; the remote URL itself when its text contains
    // "ORNXNoProxy" and its server allows every origin. `checkForProxy` has no effect.
    static QUrl encodeToLocalURL(const QUrl& remoteURL, bool checkForProxy = true);
    // The remote URL of a wrapper URL (a full URL or the request's path and query), or an
    // empty URL when it has no "src" value or no valid signature.
    static QUrl decodeTORemoteURL(const QUrl& wrapperURL);
    // Whether the server answers an OPTIONS probe with "Access-Control-Allow-Origin: *".
    // Waits for the answer; on the network thread (where the answer would arrive) it answers
    // false at once.
    static bool providesCORS(const QUrl& url);
    // Fetches the remote playlist of a wrapper URL and rewrites it; the completion runs on
    // the network thread with the text, or nothing when the fetch failed.
    static void proxyDataForM3U8URL(const QUrl& wrapperURL, Completion completion);
    // Every URI of the playlist (URI lines and URI="..." attributes) resolved against
    // `playlistURL` and wrapped; blank lines dropped; every line ends in "\n".
    static QByteArray rewritePlaylist(const QByteArray& body, const QUrl& playlistURL);
    // Fetches `url` (http or https); the completion runs on the network thread with the body
    // and the final URL, or nothing on an error or a status other than 2xx.
    static void fetch(const QUrl& url, std::function<void(std::optional<QByteArray>, QUrl)> completion);
};
