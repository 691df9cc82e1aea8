// The embedded server's connection: the base connection plus the request router, the DLNA
// header hook, and the fields other parts read (sequenceID, isDead, path, contentType,
// contentFeatures).
//
// contentType and contentFeatures are chosen by the router and kept from one request to the
// next on the same connection until a route sets them again.
#pragma once
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "server/http/ORNXHTTPConnectionBase.h"

class ORNXHTTPConnection : public ORNXHTTPConnectionBase {
public:
    // The routes that answer with what another server sent: a remote HLS stream, a remote
    // playlist as it came, a remote resource (a playlist rewritten) through the wrapper.
    static inline const QString kHLSClientPrefix = QStringLiteral("/hls/");
    static inline const QString kHLSNativePrefix = QStringLiteral("/hls_native/");
    static inline const QString kHLSWrapperPrefix = QStringLiteral("/hlswrapper/");

    ORNXHTTPConnection(QTcpSocket* socket, std::shared_ptr<ORNXHTTPConfig> config);

    // Whether this server's answer at `url` (a URL of this server) is made from the app's own
    // files and streams alone, not relayed from another server: only such a playlist may
    // name this server for the HLS wrapper and the HLS client. The path is judged as the HTTP
    // client sends it (dot segments and repeated slashes removed), encoded and decoded: a
    // relaying route in either form makes the answer not the app's own.
    static bool answersWithAppsOwnContent(const QUrl& url);

    // Decimal number from a process-wide counter, "1" for the first connection; the shared
    // live-stream buffer keys read positions by it. Any thread.
    QString sequenceID() const { return sequenceID_; }
    // The socket has gone. Any thread.
    bool isDead() const { return isDead_.load(); }
    // Connection thread only.
    QString path() const { return path_; }
    std::optional<QString> contentType() const { return contentType_; }
    std::optional<QString> contentFeatures() const { return contentFeatures_; }
    QString description() const override;

    std::shared_ptr<ORNXHTTPConnection> sharedFromThis()
    {
        return std::static_pointer_cast<ORNXHTTPConnection>(shared_from_this());
    }

protected:
    std::shared_ptr<ORNXHTTPResponse> httpResponseForMethod(const QString& method,
                                                            const QString& uri) override;
    void preprocessResponse(ORNXHTTPHeaderFields& fields, ORNXHTTPResponse& response) override;
    void die() override;

private:
    std::shared_ptr<ORNXHTTPResponse> mirrorResponse(const QString& uri, bool reset);
    std::shared_ptr<ORNXHTTPResponse> thinStreamResponse(const QString& uri);
    std::shared_ptr<ORNXHTTPResponse> thinStreamPlaylistResponse();
    std::shared_ptr<ORNXHTTPResponse> fileOrBundleResponse(const QString& method, const QString& uri);
    std::shared_ptr<ORNXHTTPResponse> bundleResponse(const QString& uri);
    std::shared_ptr<ORNXHTTPResponse> hostResponse(const QString& uri, bool reset, bool* declined);
    bool refuseUnlessLiveStreamPeer();

    const QString sequenceID_;
    std::atomic<bool> isDead_{false};
    QString path_;
    std::optional<QString> contentType_;
    std::optional<QString> contentFeatures_;
};
