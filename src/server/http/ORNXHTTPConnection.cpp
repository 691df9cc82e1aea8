#include "server/http/ORNXHTTPConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "ORNXCommon/ORNXCommon.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"
#include "platform/Paths.h"
#include "server/hls/HLSm3u8Proxy.h"
#include "server/hls/ORNXCCHLSProxyResponse.h"
#include "server/hls/ORNXHLSClientResponse.h"
#include "server/hls/ORNXHLSHandler.h"
#include "server/hls/ORNXHLSWrapperResponse.h"
#include "server/http/ORNXCMAFResponse.h"
#include "server/http/ORNXHTTPAsyncFileResponse.h"
#include "server/http/ORNXHTTPDataResponse.h"
#include "server/http/ORNXPingResponse.h"
#include "server/http/ORNXRequestGuard.h"
#include "server/http/ORNXScreenClientResponse.h"

namespace {
std::atomic<uint64_t> connectionCounter{0};

const QString kToshibaMP4Features =
    QStringLiteral("DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000");
const QString kToshibaAudioMP4Features =
    QStringLiteral("DLNA.ORG_PN=AAC_ISO_320;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000");

// The last path component of a URI string, as a path library gives it: trailing slashes
// are ignored and a query stays part of it.
QString lastPathComponent(const QString& uri)
{
    QString text = uri;
    while (text.size() > 1 && text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

// "^/mirror/[a-z0-9]*$": the plain live-stream path with a context id.
bool isPlainMirrorPath(const QString& path)
{
    static const QString prefix = QStringLiteral("/mirror/");
    if (!path.startsWith(prefix)) return false;
    for (qsizetype i = prefix.size(); i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    }
    return true;
}

QString text(const std::optional<QString>& value)
{
    return value.value_or(QStringLiteral("(null)"));
}
}  // namespace

ORNXHTTPConnection::ORNXHTTPConnection(QTcpSocket* socket, std::shared_ptr<ORNXHTTPConfig> config)
    : ORNXHTTPConnectionBase(socket, std::move(config)), sequenceID_(QString::number(++connectionCounter))
{
}

QString ORNXHTTPConnection::description() const
{
    return QStringLiteral("<ORNXHTTPConnection: 0x%1 #%2>").arg(quintptr(this), 0, 16).arg(sequenceID_);
}

void ORNXHTTPConnection::die()
{
    isDead_.store(true);
    ORNXHTTPConnectionBase::die();
}

bool ORNXHTTPConnection::answersWithAppsOwnContent(const QUrl& url)
{
    // The client sends the path with its dot segments and repeated slashes removed: the router
    // sees "/hlswrapper/..." for "/./hlswrapper/...", "/x/../hlswrapper/..." or "//hlswrapper/...".
    const QUrl sent = url.adjusted(QUrl::NormalizePathSegments);
    for (const QString& path : {sent.path(QUrl::FullyEncoded), sent.path(QUrl::FullyDecoded)}) {
        for (const QString& prefix : {kHLSClientPrefix, kHLSNativePrefix, kHLSWrapperPrefix})
            if (path.startsWith(prefix)) return false;
    }
    return true;
}

bool ORNXHTTPConnection::refuseUnlessLiveStreamPeer()
{
    if (ORNXRequestGuard::mayReceiveLiveStream(peerAddress())) return false;
    logLine(QStringLiteral("Live stream refused to %1: not a registered device")
                .arg(ORNXRequestGuard::addressText(peerAddress())));
    refuseRequest(403);
    return true;
}

std::shared_ptr<ORNXHTTPResponse> ORNXHTTPConnection::httpResponseForMethod(const QString& method,
                                                                            const QString& uri)
{
    logHead(request().rawBytes());
    path_ = uri;
    if (!ORNXRequestGuard::isAcceptableLocalRequest(peerAddress(), request())) {
        logLine(QStringLiteral("Refused a local request from a web page (Origin or a non-IP Host): %1")
                    .arg(peerText(uri)));
        refuseRequest(403);
        return nullptr;
    }
    const bool reset = method != QLatin1String("HEAD");
    auto self = sharedFromThis();

    if (uri.startsWith(kHLSClientPrefix)) {
        const QString contextID = lastPathComponent(uri);
        auto response = ORNXHLSClientResponse::create(contextID, self);
        if (!response) logLine(QStringLiteral("Unknown HLS stream context %1").arg(peerText(contextID)));
        return response;
    }
    if (uri.startsWith(kHLSNativePrefix)) {
        const QString contextID = lastPathComponent(uri);
        auto response = ORNXHLSWrapperResponse::create(contextID);
        if (!response) logLine(QStringLiteral("Unknown HLS stream context %1").arg(peerText(contextID)));
        return response;
    }
    if (uri.startsWith(kHLSWrapperPrefix)) {
        // Only URLs the app wrapped itself are fetched.
        if (!HLSm3u8Proxy::decodeTORemoteURL(QUrl(uri)).isValid()) {
            logLine(QStringLiteral("Refused a wrapper URL the app did not produce: %1").arg(peerText(uri)));
            refuseRequest(403);
            return nullptr;
        }
        return ORNXCCHLSProxyResponse::create(uri, self);
    }
    if (uri.startsWith(QLatin1String("/thinstream"))) {
        if (refuseUnlessLiveStreamPeer()) return nullptr;
        contentType_ = QStringLiteral("video/MP2T");
        return thinStreamResponse(uri);
    }
    if (uri.startsWith(QLatin1String("/mirror"))) {
        if (refuseUnlessLiveStreamPeer()) return nullptr;
        return mirrorResponse(uri, reset);
    }
    if (uri.startsWith(QLatin1String("/ping"))) return std::make_shared<ORNXPingResponse>(self, false);
    if (uri.startsWith(QLatin1String("/spiegel"))) {
        if (refuseUnlessLiveStreamPeer()) return nullptr;
        return std::make_shared<ORNXCMAFResponse>(self, uri.contains(QLatin1String("chunked")),
                                                  config().cmafReaders, peerAddress().toString());
    }
    if (uri.startsWith(QLatin1String("/dash_streaming"))) {
        contentType_ = QStringLiteral("application/dash+xml");
        const QString manifest = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" minBufferTime=\"PT0.500000S\" type=\"dynamic\" "
            "mediaPresentationDuration=\"PT0H12M14.17S\" profiles=\"urn:mpeg:dash:profile:mp2t-simple:2011\">"
            "<Period duration=\"PT0H12M14.17S\">"
            "<AdaptationSet segmentAlignment=\"true\" maxWidth=\"1920\" maxHeight=\"1080\" "
            "maxFrameRate=\"30\" "
            "par=\"16:9\">"
            "<Role schemeIdUri=\"urn:mpeg:dash:role:2011\" value=\"main\" />"
            "<SegmentTemplate timescale=\"100\" "
            "media=\"thinstream/$Bandwidth$bps/TearsOfSteel_1s_$Number$.m4s\" "
            "startNumber=\"1\" duration=\"200\" "
            "initialization=\"thinstream/$Bandwidth$bps/TearsOfSteel_1s__init.mp4\" />"
            "<Representation id=\"1920x1080 1.5Mbps\" mimeType=\"video/mp2t\" codecs=\"avc1.4d401f\" "
            "width=\"1920\" "
            "height=\"1080\" frameRate=\"30\" sar=\"16:9\"  bandwidth=\"1528495\" />"
            "</AdaptationSet>"
            "</Period>"
            "</MPD>");
        return std::make_shared<ORNXHTTPDataResponse>(manifest.toUtf8());
    }
    if (uri.startsWith(QLatin1String("/orvant_streaming"))) {
        if (refuseUnlessLiveStreamPeer()) return nullptr;
        contentType_ = QStringLiteral("application/vnd.apple.mpegurl");
        return thinStreamPlaylistResponse();
    }
    return fileOrBundleResponse(method, uri);
}

std::shared_ptr<ORNXHTTPResponse> ORNXHTTPConnection::hostResponse(const QString& uri, bool reset,
                                                                   bool* declined)
{
    *declined = false;
    const auto host = ORNXSDKFacade::hostDelegate();
    const auto wants = host ? host->willRespondWithResponse(uri) : std::nullopt;
    if (!wants) return nullptr;  // the host does not answer requests itself
    *declined = true;
    if (!*wants) return nullptr;
    const auto response = host->responseForPath(uri, sharedFromThis(), reset);
    if (response && *response) {
        *declined = false;
        return *response;
    }
    return nullptr;
}

std::shared_ptr<ORNXHTTPResponse> ORNXHTTPConnection::mirrorResponse(const QString& uri, bool reset)
{
    bool declined = false;
    if (auto response = hostResponse(uri, reset, &declined)) return response;
    if (declined)  // a host that answers "/mirror" itself declined: only files remain
        return ORNXHTTPConnectionBase::httpResponseForMethod(request().method(), uri);
    const QString contextID = lastPathComponent(uri);
    auto response = ORNXScreenClientResponse::create(contextID, sharedFromThis(), reset);
    if (!response) logLine(QStringLiteral("Unknown stream context %1").arg(peerText(contextID)));
    return response;
}

std::shared_ptr<ORNXHTTPResponse> ORNXHTTPConnection::thinStreamResponse(const QString& uri)
{
    const QString key = uri.mid(uri.lastIndexOf(QLatin1Char('/')) + 1);
    const auto segment = ORNXHLSHandler::defaultHLSHandler().streamElementWithKey(key);
    if (!segment) {
        logLine(
            QStringLiteral("thinstream//: Segment with key %1 is no longer available. Sending Resource not "
                           "found response")
                .arg(peerText(key)));
        return nullptr;
    }
    logLine(QStringLiteral("thinstream//: Request data for key %1").arg(peerText(key)));
    return std::make_shared<ORNXHTTPDataResponse>(*segment);
}

std::shared_ptr<ORNXHTTPResponse> ORNXHTTPConnection::thinStreamPlaylistResponse()
{
    logLine(QStringLiteral("Chromecast: Received playlist request"));
    ORNXHLSHandler& handler = ORNXHLSHandler::defaultHLSHandler();
    const QString base = ORNXSDKFacade::serverURL();
    QStringList keys = handler.getKeysForDataSegments();
    const QString head = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:");
    QString body;
    if (keys.isEmpty()) {
        body = head + QStringLiteral("0\n#EXT-X-ENDLIST");
    } else {
        if (handler.durationForElementWithKey(keys.last()) < 1.0f) handler.initialClear();
        body = head + QStringLiteral("1") + QStringLiteral("\n#EXT-X-MEDIA-SEQUENCE:") +
               QString::number(handler.playlistSequencNumber());
        keys = handler.getKeysForDataSegments();
        if (keys.isEmpty()) logLine(QStringLiteral("****************** Empty Playlist *****************"));
        QString root = base;
        while (root.endsWith(QLatin1Char('/'))) root.chop(1);
        for (const QString& key : keys) {
            body += QStringLiteral("\n#EXTINF:") +
                    QString::number(double(handler.durationForElementWithKey(key)), 'f', 2) +
                    QStringLiteral(",\n") + root + QStringLiteral("/thinstream/") +
                    QString::fromUtf8(QUrl::toPercentEncoding(key));
        }
        logLine(QStringLiteral("Chromecast: Playlist returned"));
    }
    return std::make_shared<ORNXHTTPDataResponse>(body.toUtf8());
}

std::shared_ptr<ORNXHTTPResponse> ORNXHTTPConnection::fileOrBundleResponse(const QString& method,
                                                                           const QString& uri)
{
    const QString peer = ORNXRequestGuard::addressText(peerAddress());
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    const auto device = registry ? registry->rendererDeviceWithHost(peer) : nullptr;
    ORNXRendererCapabilitiesManager& capabilities = ORNXRendererCapabilitiesManager::defaultManager();

    const QString mapped = capabilities.mappedPath(uri, device.get());
    logLine(ORNXLogText::lines(
        {QString(), description() + QStringLiteral(" : "), method + QLatin1Char(' ') + peerText(uri),
         QStringLiteral("Request from: %1:%2").arg(peer, QString::number(peerPort())),
         QStringLiteral("Renderer %1)")
             .arg(device ? peerText(text(device->friendlyName())) : QStringLiteral("(null)"))}));
    if (mapped != uri) logLine(QStringLiteral("%1 : mapped path: %2").arg(description(), peerText(mapped)));

    const QString mimeType = ORNXCommon::GetMIMETypeForFileAtPath(mapped);
    const auto alias = device ? device->alias() : std::nullopt;
    const auto featuresForPath = ORNXMediaItem::dlnaExtensionsForFileAtPath(mapped, alias);
    contentType_ = capabilities.mappedContentType(mimeType, device.get());
    contentFeatures_ = *contentType_ == mimeType ? featuresForPath
                                                 : ORNXMediaItem::dlnaExtensionsForContentType(*contentType_);
    logLine(
        QStringLiteral("%1 : mimeType: %2, contentFeaturesForPath: %3, mappedContentType: %4, "
                       "contentFeaturesForMappedContentType: %5")
            .arg(description(), mimeType, text(featuresForPath), text(contentType_), text(contentFeatures_)));

    const auto workarounds = capabilities.getWorkaroundsForDevice(device.get());
    if (workarounds && workarounds->isWorkaroundEnabled(ORNXWorkaroundName::ToshibaSpecificContentFeatures)) {
        if (*contentType_ == QLatin1String("video/mp4"))
            contentFeatures_ = kToshibaMP4Features;
        else if (*contentType_ == QLatin1String("audio/mp4"))
            contentFeatures_ = kToshibaAudioMP4Features;
    } else {
        std::optional<QString> type;
        std::optional<QString> features;
        capabilities.getContentType(type, features, *contentType_, device.get());
        if (type && features) {
            contentType_ = type;
            contentFeatures_ = features;
        }
    }
    logLine(QStringLiteral("%1 : %2 %3 (AsyncSocket %4)")
                .arg(description(), method, peerText(uri), QString::number(quintptr(this), 16)));
    if (mapped == uri) logLine(QStringLiteral("%1 : mapped path: %2").arg(description(), peerText(mapped)));

    if (uri.startsWith(QLatin1String("/bundle")) || uri.startsWith(QLatin1String("/_bundle")))
        return bundleResponse(uri);

    bool declined = false;
    if (auto response = hostResponse(uri, false, &declined)) return response;
    return ORNXHTTPConnectionBase::httpResponseForMethod(method, uri);
}

std::shared_ptr<ORNXHTTPResponse> ORNXHTTPConnection::bundleResponse(const QString& uri)
{
    // The resource is found by name and type alone; the folders in the URI play no part.
    const QString name = QUrl::fromPercentEncoding(lastPathComponent(uri).toUtf8());
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(0))) {
        logLine(QStringLiteral("No bundle resource named %1").arg(peerText(name)));
        return nullptr;
    }
    const QString bundle = QFileInfo(orv::Paths::bundle()).canonicalFilePath();
    if (bundle.isEmpty()) return nullptr;
    const QFileInfo resource(QDir(bundle).filePath(name));
    const QString resolved = resource.canonicalFilePath();
    if (resolved.isEmpty() || resource.isDir() || !resolved.startsWith(bundle + QLatin1Char('/'))) {
        logLine(QStringLiteral("No bundle resource named %1").arg(peerText(name)));
        return nullptr;
    }
    return ORNXHTTPAsyncFileResponse::create(resolved, shared_from_this(), config().fileReaders);
}

void ORNXHTTPConnection::preprocessResponse(ORNXHTTPHeaderFields& fields, ORNXHTTPResponse& response)
{
    const bool multipart = fields.value(QStringLiteral("Content-Type"))
                               .value_or(QString())
                               .startsWith(QLatin1String("multipart/byteranges"));
    // A multipart answer keeps its own type: the body can be read only with it.
    if (contentType_ && !multipart) fields.set(QStringLiteral("Content-type"), *contentType_);
    const bool jpeg = contentType_ && *contentType_ == QLatin1String("image/jpeg");
    if (!isPlainMirrorPath(path_)) {
        if (response.isChunked()) {
            fields.set(QStringLiteral("Content-Length"), QStringLiteral("0"));
            if (!jpeg) fields.set(QStringLiteral("Accept-Ranges"), QStringLiteral("bytes"));
        } else if (path_.startsWith(kHLSNativePrefix) || path_.startsWith(kHLSWrapperPrefix)) {
            fields.set(QStringLiteral("Content-Length"), QString::number(response.contentLength()));
            fields.remove(QStringLiteral("Accept-Ranges"));
        } else if (!jpeg) {
            fields.set(QStringLiteral("Accept-Ranges"), QStringLiteral("bytes"));
        }
    }
    fields.set(QStringLiteral("transferMode.dlna.org"), QStringLiteral("Streaming"));
    if (contentFeatures_) fields.set(QStringLiteral("contentFeatures.dlna.org"), *contentFeatures_);
    if (const auto range = fields.value(QStringLiteral("Content-Range")))
        logLine(QStringLiteral("%1 : range %2").arg(description(), *range));
    // Said only when it holds: a client that pipelines on a connection we close loses requests.
    fields.set(QStringLiteral("Connection"),
               willKeepConnectionOpen() ? QStringLiteral("Keep-Alive") : QStringLiteral("close"));
    ORNXHTTPConnectionBase::preprocessResponse(fields, response);
}
