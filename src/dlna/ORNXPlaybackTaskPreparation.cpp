// The first half of the playback task: its start, the action sequence and the URL the device
// is given (see ORNXPlaybackTask.h).
#include <QUrlQuery>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXReachability.h"
#include "ORNXCommon/ORNXRedirectFollower.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "ORNXModel/renderers/ORNXRendererSequences.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXNativePlayback.h"
#include "dlna/ORNXPlaybackRules.h"
#include "dlna/ORNXPlaybackTask.h"
#include "platform/Installed.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/hls/ORNXHLSPlaylist.h"
#include "server/hls/ORNXHLSPlaylistSource.h"
#include "server/hls/ORNXHLSStreamReader.h"
#include "server/proxy/ORNXProxyContext.h"
#include "server/proxy/ORNXProxyService.h"

namespace {
struct ProxyProviderTag {};
using ProxyProvider = orv::Installed<ORNXPlaybackTask::ProxyServiceProvider, ProxyProviderTag>;

bool resetsForEachConnection(const QString& alias)
{
    // These televisions open a new connection for every read and expect the stream's start.
    return alias == QLatin1String("LGDLNATV") || alias == QLatin1String("PanasonicTV") ||
           alias == QLatin1String("SonyTV");
}
}  // namespace

void ORNXPlaybackTask::installProxyServiceProvider(ProxyServiceProvider provider)
{
    ProxyProvider::set(std::move(provider));
}

std::shared_ptr<ORNXRendererDevice> ORNXPlaybackTask::device() const
{
    const auto controller = renderer();
    return controller ? controller->rendererDevice() : nullptr;
}

bool ORNXPlaybackTask::workaround(const char* name) const
{
    const auto controller = renderer();
    return controller && controller->isWorkaroundEnabled(QLatin1String(name));
}

std::optional<QString> ORNXPlaybackTask::serverURLFor(const QString& component, const QString& contextID)
{
    const QString server = ORNXSDKFacade::serverURL();
    if (server.isEmpty() || contextID.isEmpty()) return std::nullopt;
    QUrl url(server);
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + component + QLatin1Char('/') + contextID);
    return url.toString();
}

void ORNXPlaybackTask::failNotReachable(const QString& why)
{
    ORNXLog(this, why);
    reportError(kErrorTypeNotReachable, 0, kContentNotReachable);
}

void ORNXPlaybackTask::start()
{
    ORNXMediaRendererTask::start();
    // Redirect resolution and stream contexts report on the main thread's event loop.
    if (orv::MainThread::isMainThread())
        prepare();
    else
        orv::MainThread::post([self = self()] { self->prepare(); });
}

void ORNXPlaybackTask::prepare()
{
    const auto controller = renderer();
    const auto dev = device();
    if (!controller || !dev) return;
    const QString alias =
        ORNXRendererCapabilitiesManager::defaultManager().aliasForRendererDevice(dev.get()).value_or(
            QString());
    request_.with([&](Request& r) { r.rendererAlias = alias; });
    const auto item = mediaItem();
    if (!item) return reportError(kErrorTypeStart, 0, QStringLiteral("Media Item is empty."));
    const auto uri = item->uri();
    if (!uri) return reportError(kErrorTypeStart, 0, QStringLiteral("Tried to play empty URI."));
    const auto resource = item->mainResource();
    ORNXLog(this, QStringLiteral(
                      "Starting playback of media item: (uri = %1, title = %2, duration = %3, filename = %4)")
                      .arg(*uri, item->title().value_or(QString()), QString::number(resource->duration()),
                           item->filename().value_or(QString())));
    prepareActionSequence();
    steps_.with([](Steps& s) { s.initialDelay = kInitialDelay; });

    const QUrl url(*uri);
    // Decided from the URL as written: no host name is looked up here (this is the main thread,
    // and the flag is only recorded).
    if (ORNXReachability::isLocalNetworkURL(url) || ORNXReachability::isLocalURL(url))
        setFlags(flags() | ORNXPlaybackRules::kFlagLocalNetwork);
    if (workaround("CheckHTTPServerDLNASupport"))
        ORNXLog(this, QStringLiteral("RWCheckHTTPServerDLNASupport"));
    controller->setUsingProxy(false);
    clearHLSContext();

    const QString deviceAlias = dev->alias().value_or(QString());
    const bool upnpDriven =
        dev->mrType() == ORNXRendererKindDLNA ||
        (deviceAlias == QLatin1String("LGTVNative") && !ORNXNativePlayback::lgSupportsCMAF(dev));
    if (!upnpDriven) {
        steps_.with([&](Steps& s) { s.URI = *uri; });
        ORNXLog(this, QStringLiteral("Not UpnP device ; Start action immediately"));
        return performNextActionAfterDelay(0);
    }
    if (url.scheme().toLower() == QLatin1String("mirror")) return playMirror(url);
    const auto options = playbackOptions();
    if (options->disableRedirectFollower())
        return playURL(url, options->forcedContentType(), options->forcedDLNAFlags());
    follower_ = ORNXRedirectFollower::create(url);
    follower_->resolveWithBlock(
        [weak = std::weak_ptr<ORNXPlaybackTask>(self())](ORNXRedirectFollower& follower,
                                                         const QUrl& destination) {
            const auto task = weak.lock();
            if (!task) return;
            if (destination.isEmpty())
                return task->failNotReachable(QStringLiteral("Redirect resolution failed for %1")
                                                  .arg(follower.initialURL().toString()));
            const QString type = follower.contentType();
            const QString features = follower.dlnaContentFeaturesString();
            task->playURL(destination, type.isEmpty() ? std::nullopt : std::optional<QString>(type),
                          features.isEmpty() ? std::nullopt : std::optional<QString>(features));
        },
        {});
}

void ORNXPlaybackTask::prepareActionSequence()
{
    const auto controller = renderer();
    const auto dev = device();
    const auto state = controller->state();
    const auto sequences = controller->sequences();
    const auto current = controller->currentMediaItem();
    const auto item = mediaItem();
    ORNXPlaybackRules::SequenceInputs in;
    in.mrType = dev->mrType();
    in.deviceAlias = dev->alias().value_or(QString());
    in.flags = flags();
    in.transportState = state ? state->transportState() : ORNXRendererTransportStateNoMediaPresent;
    in.transportStatus = state ? state->transportStatus() : ORNXRendererTransportStatusOK;
    in.currentIsLastRequested = current == controller->lastRequestedMediaItem();
    in.sequences = sequences.get();
    in.currentItem = current.get();
    in.requestedItem = item.get();
    in.workaround = [controller](const QString& name) { return controller->isWorkaroundEnabled(name); };
    const auto chosen = ORNXPlaybackRules::actionSequence(in);
    for (const QString& line : chosen.log) ORNXLog(this, line);
    steps_.with([&](Steps& s) { s.actionSequence = chosen.words; });
    ORNXLog(this, QStringLiteral("Using sequence: (%1)").arg(chosen.words.join(QLatin1String(", "))));
}

void ORNXPlaybackTask::playMirror(const QUrl& url)
{
    const auto dev = device();
    orv::NotificationCenter::defaultCenter().post(orv::Notification{
        QStringLiteral("HLSSTreamingVideoDetected"), std::make_shared<QString>(url.toString()), this, {}});
    const auto context = ORNXHLSClient::sharedClient().createContextWithPlaylistURL(url, dev);
    if (!context) return failNotReachable(QStringLiteral("No stream context for %1").arg(url.toString()));
    const QString deviceAlias = dev->alias().value_or(QString());
    context->setShouldResetForEachConnection(resetsForEachConnection(deviceAlias));
    // The metadata names the type that the stream's answers (HEAD and GET) give, in both packet
    // sizes, and no DLNA profile: a renderer that finds another type there than in the answer
    // refuses the stream (714).
    const auto resource = mediaItem()->mainResource();
    resource->setContentType(ORNXHLSClientContext::httpContentType());
    resource->setDLNA_PN(QStringLiteral("*"));
    // A screen context has no playlist: its open always reports that, and is not an error.
    context->openWithCompletionBlock([self = self(), context, deviceAlias](auto) {
        const auto uri = serverURLFor(QStringLiteral("mirror"), context->contextID());
        if (!uri || context->isClosed())
            return self->failNotReachable(QStringLiteral("No server address for the screen stream"));
        self->steps_.with([&](Steps& s) { s.URI = *uri; });
        ORNXLog(self.get(), QStringLiteral("hls uri: %1").arg(*uri));
        if (deviceAlias == QLatin1String("LGTVNative") || deviceAlias == QLatin1String("FireTVOON"))
            self->performNextActionAfterDelay(0);
        else
            self->performFirstAction();
    });
}

void ORNXPlaybackTask::playURL(const QUrl& url, const std::optional<QString>& givenType,
                               const std::optional<QString>& givenFeatures)
{
    const auto controller = renderer();
    const auto dev = device();
    const auto item = mediaItem();
    if (!controller || !dev || !item) return;
    const auto options = playbackOptions();
    const auto resource = item->mainResource();
    const QString deviceAlias = dev->alias().value_or(QString());

    QString contentType = options->forcedContentType().value_or(
        givenType && !givenType->isEmpty() ? *givenType : ORNXPlaybackRules::guessContentTypeFromUrl(url));
    resource->setContentType(contentType == QLatin1String("video/MP2T")
                                 ? ORNXPlaybackRules::kTransportStreamContentType
                                 : contentType);
    orv::NotificationCenter::defaultCenter().post(
        orv::Notification{QStringLiteral("RedirectFollowerFoundURL"), std::make_shared<QUrl>(url), this, {}});
    const bool isHLS = ORNXPlaybackRules::isHLSContentType(contentType);
    if (isHLS) resource->setContentType(ORNXPlaybackRules::kHLSContentType);

    const int32_t kind = dev->mrType();
    const bool nativeHLS = controller->supportsNativeHLS();
    if (isHLS && kind != ORNXRendererKindRoku && kind != ORNXRendererKindNativeApp && !nativeHLS &&
        deviceAlias != QLatin1String("FireTV") && !options->forceNativeHLS())
        return playProxiedHLS(url);
    if (contentType.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0) {
        setIsValid(false);
        return allActionsSent();
    }
    const bool isFireTV = deviceAlias == QLatin1String("FireTV") ||
                          deviceAlias == QLatin1String("FireTVOON") ||
                          deviceAlias == QLatin1String("FIRETVDIAL");
    const bool startsNativeHLS =
        isHLS && nativeHLS && !isFireTV &&
        (!url.toString().contains(QLatin1String("ORNXNoProxy")) || options->disableProxy());
    if (startsNativeHLS) prepareHLSNativeProxy(url);

    ORNXPlaybackRules::ProxyInputs proxyIn;
    proxyIn.deviceNeedsProxy = dev->needsProxy();
    proxyIn.maxURLLength = dev->maxDLNAURLLength();
    proxyIn.supportsNativeHLS = nativeHLS;
    proxyIn.contentType = resource->contentType().value_or(QString());
    proxyIn.appType = item->appType();
    proxyIn.disableProxy = options->disableProxy();
    proxyIn.workaround = [controller](const QString& name) { return controller->isWorkaroundEnabled(name); };
    QString proxyLog;
    const bool proxy = ORNXPlaybackRules::proxyNeeded(url.toString(), proxyIn, &proxyLog);
    if (!proxyLog.isEmpty()) ORNXLog(this, proxyLog);

    resource->setDLNA_PN(ORNXPlaybackRules::contentFeatures(
        resource->DLNA_PN(), givenFeatures, resource->contentType().value_or(QString()),
        options->forcedDLNAFlags(),
        [controller](const QString& name) { return controller->isWorkaroundEnabled(name); }));

    if (proxy) {
        const auto state = controller->state();
        useProxy(state ? state->transportState() : ORNXRendererTransportStateNoMediaPresent);
        if (!URI()) return failNotReachable(QStringLiteral("The media proxy is not running"));
    } else {
        ORNXLog(this, QStringLiteral("Not using Proxy for %1").arg(dev->friendlyName().value_or(QString())));
        QString text = url.toString();
        const auto features = ORNXSDKFacade::hostFeatures();
        const bool roku = features && features->ROKU_SUPPORT();
        if (workaround("NoHTTPS") && !roku && text.startsWith(QLatin1String("https")))
            text = QStringLiteral("http") + text.mid(5);
        if (!startsNativeHLS) steps_.with([&](Steps& s) { s.URI = text; });
    }
    if (!startsNativeHLS) performFirstAction();
}

void ORNXPlaybackTask::useProxy(int32_t transportState)
{
    if (const auto controller = renderer()) controller->setUsingProxy(true);
    const auto provider = ProxyProvider::get();
    const auto proxy = provider ? provider() : nullptr;
    if (!proxy) return;
    if (workaround("RestartProxyOnTransitioning") &&
        transportState == ORNXRendererTransportStateTransitioning) {
        proxy->closeAllConnections();
        steps_.with([](Steps& s) { s.initialDelay = kProxyRestartDelay; });
    }
    proxyContext_ = proxy->createContextForMediaItem(mediaItem());
    if (!proxyContext_) return;
    proxyContext_->setRequestingRendererDevice(device());
    const QString proxyURL = proxyContext_->proxyURL();
    if (!proxyURL.isEmpty()) steps_.with([&](Steps& s) { s.URI = proxyURL; });
}

void ORNXPlaybackTask::playProxiedHLS(const QUrl& url)
{
    const auto dev = device();
    orv::NotificationCenter::defaultCenter().post(
        orv::Notification{QStringLiteral("HLSSTreamingVideoDetected"),
                          std::make_shared<QString>(mediaItem()->uri().value_or(QString())),
                          this,
                          {}});
    const auto context = ORNXHLSClient::sharedClient().createContextWithPlaylistURL(url, dev);
    if (!context) return failNotReachable(QStringLiteral("No stream context for %1").arg(url.toString()));
    context->setShouldResetForEachConnection(resetsForEachConnection(dev->alias().value_or(QString())));
    steps_.with([&](Steps& s) { s.hlsContextId = context->contextID(); });
    const auto resource = mediaItem()->mainResource();
    resource->setContentType(context->didlContentType());
    resource->setDLNA_PN(context->protocolInfo());
    resource->setIsHLSProxy(true);
    context->openWithCompletionBlock([self = self(), context](std::optional<ORNXHLSClientError> error) {
        const auto uri = serverURLFor(QStringLiteral("hls"), context->contextID());
        if (error || !uri)
            return self->failNotReachable(
                QStringLiteral("HLS source could not be opened: %1").arg(context->playlistURL().toString()));
        self->steps_.with([&](Steps& s) { s.URI = *uri; });
        ORNXLog(self.get(), QStringLiteral("hls uri: %1").arg(*uri));
        if (const auto reader = context->streamReader()) reader->prebuffer();
        const auto source = context->existingPlaylistSource();
        const auto playlist = source ? source->playlist() : nullptr;
        if (playlist)
            self->mediaItem()->mainResource()->setDuration(static_cast<int64_t>(playlist->totalDuration()));
        self->performFirstAction();
    });
}

void ORNXPlaybackTask::prepareHLSNativeProxy(const QUrl& url)
{
    const auto context = ORNXHLSClient::sharedClient().createContextWithPlaylistURL(url, device());
    if (!context) return failNotReachable(QStringLiteral("No stream context for %1").arg(url.toString()));
    steps_.with([&](Steps& s) { s.hlsContextId = context->contextID(); });
    const auto resource = mediaItem()->mainResource();
    resource->setDLNA_PN(ORNXPlaybackRules::kHLSFeatures);
    resource->setIsHLSProxy(false);
    resource->setContentType(ORNXPlaybackRules::kHLSContentType);
    context->openNativeHLS([self = self(), context](std::optional<ORNXHLSClientError> error) {
        const auto uri = serverURLFor(QStringLiteral("hls_native"), context->contextID());
        if (error || !uri)
            return self->failNotReachable(
                QStringLiteral("HLS source could not be opened: %1").arg(context->playlistURL().toString()));
        self->steps_.with([&](Steps& s) { s.URI = *uri; });
        ORNXLog(self.get(), QStringLiteral("natvive hls uri: %1").arg(*uri));
        // A finished playlist has a duration; a live one has none.
        const auto source = context->existingPlaylistSource();
        const auto playlist = source ? source->playlist() : nullptr;
        const int64_t seconds =
            playlist && playlist->isEndlist() ? static_cast<int64_t>(playlist->totalDuration()) : 0;
        self->mediaItem()->mainResource()->setDuration(seconds < 1 ? 0 : seconds);
        self->performFirstAction();
    });
}
