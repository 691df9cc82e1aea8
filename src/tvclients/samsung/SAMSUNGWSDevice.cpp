#include "tvclients/samsung/SAMSUNGWSDevice.h"

#include <QCoreApplication>
#include <QUrlQuery>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "platform/Check.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "platform/TaskRunner.h"
#include "tvclients/RendererRegistration.h"
#include "tvclients/TVClientRequest.h"
#include "tvclients/receiverapp/WSMessageCodec.h"
#include "tvclients/receiverapp/WSServer.h"
#include "tvclients/samsung/WSDeviceDelegate.h"

namespace {
const QString kRelaySuffix = QStringLiteral("_rud");
const QString kOrientationKey = QStringLiteral("orientation");
const QString kAspectRatioKey = QStringLiteral("aspectRatio");
const QString kDeviceTypeKey = QStringLiteral("deviceType");

orv::TaskRunner*& testRunner()
{
    static orv::TaskRunner* runner = nullptr;
    return runner;
}

std::shared_ptr<FeatureProtocol> features()
{
    return ORNXSDKFacade::hostFeatures();
}

// The install poll and the store-page flag belong to this product's own receiver app.
bool isOwnReceiverApp(const QString& appId)
{
    return appId.contains(QLatin1String("Orvantide"));
}

QString instructionText(const QVariantMap& message)
{
    return WSMessageCodec::toJSon(message).value_or(QString());
}
}  // namespace

void SAMSUNGWSDevice::setRunnerForTesting(orv::TaskRunner* runner)
{
    testRunner() = runner;
}

SAMSUNGWSDevice::SAMSUNGWSDevice(std::weak_ptr<WSDeviceDelegate> delegate)
    : delegate_(std::move(delegate)),
      runner_(testRunner() ? *testRunner() : orv::MainThread::runner()),
      appId_(features() ? features()->SamsungNativeID() : QString()),
      appIdWAS_(features() ? features()->SamsungNativeIDWAS() : QString())
{
}

SAMSUNGWSDevice::~SAMSUNGWSDevice()
{
    for (const auto& fetch : requests_) fetch->cancel();
}

std::shared_ptr<SAMSUNGWSDevice> SAMSUNGWSDevice::initWithDevice(
    const std::shared_ptr<ORNXRendererDevice>& renderer, std::weak_ptr<WSDeviceDelegate> delegate)
{
    std::shared_ptr<SAMSUNGWSDevice> device(new SAMSUNGWSDevice(std::move(delegate)));
    const QString host = renderer->host().value_or(QString());
    device->setHost(host);
    device->setLocation(renderer->location());
    device->setManufacturer(renderer->manufacturer());
    device->setModelNumber(renderer->modelNumber());
    device->setFriendlyName(renderer->friendlyName());
    device->setProductCap(renderer->productCap());
    device->setUuid(host);
    device->identity_.with([&](Identity& i) { i.DLNAuuid = renderer->uuid().value_or(QString()); });
    return device;
}

void SAMSUNGWSDevice::markAsRelayPlayer()
{
    setUuid(storedUuid() + kRelaySuffix);
    identity_.with([](Identity& i) { i.DLNAuuid += kRelaySuffix; });
}

// ---- identity

bool SAMSUNGWSDevice::shouldForceDLNAwithURL(const std::optional<QUrl>& url)
{
    if (!url || url->isEmpty()) return false;
    const QString text = url->toString();
    if (text.contains(QLatin1String("festmarrow"))) return false;
    if (url->isLocalFile()) return true;
    return text.contains(QLatin1String("noHWEncoder=true"));
}

ORNXRendererDevice::Text SAMSUNGWSDevice::uuid() const
{
    const QString stored = storedUuid();
    if (stored.contains(kRelaySuffix)) return stored;
    const Identity i = identity_.snapshot();
    if (shouldForceDLNAwithURL(i.pURL) || !i.isActiveWSDevice) return i.DLNAuuid;
    return stored;
}

ORNXRendererDevice::Text SAMSUNGWSDevice::alias() const
{
    if (storedUuid().contains(kRelaySuffix)) return QStringLiteral("SamsungTVNative_Manual");
    const Identity i = identity_.snapshot();
    if (i.isActiveWSDevice && !shouldForceDLNAwithURL(i.pURL)) return QStringLiteral("SamsungTVNative");
    return QStringLiteral("SamsungTV");
}

int32_t SAMSUNGWSDevice::mrType() const
{
    const Identity i = identity_.snapshot();
    const bool nativeURL = i.pURL && !i.pURL->isEmpty() && !shouldForceDLNAwithURL(i.pURL);
    return nativeURL && i.isActiveWSDevice ? ORNXRendererKindNativeApp : ORNXRendererKindDLNA;
}

bool SAMSUNGWSDevice::supportsNativePlayer() const
{
    return identity_.get(&Identity::supportNativePlayer);
}

void SAMSUNGWSDevice::setSupportsNativePlayer(bool flag)
{
    identity_.put(&Identity::supportNativePlayer, flag);
}

bool SAMSUNGWSDevice::isActiveWSDevice() const
{
    return identity_.get(&Identity::isActiveWSDevice);
}

QString SAMSUNGWSDevice::DLNAuuid() const
{
    return identity_.get(&Identity::DLNAuuid);
}

std::optional<QString> SAMSUNGWSDevice::getDLNAUUID()
{
    return DLNAuuid();
}

std::optional<QUrl> SAMSUNGWSDevice::playbackURL() const
{
    return identity_.get(&Identity::pURL);
}

bool SAMSUNGWSDevice::isCurrent() const
{
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    const auto current = registry ? registry->currentDevice() : nullptr;
    return current && current.get() == this;
}

void SAMSUNGWSDevice::setIsActiveWSDevice(bool active)
{
    if (isActiveWSDevice() != active) {
        const auto registry = ORNXRendererRegistry::defaultRegistry();
        const auto current = registry ? registry->currentDevice() : nullptr;
        if (current && current->host() == host()) RendererRegistration::unsetCurrentDevice();
    }
    identity_.put(&Identity::isActiveWSDevice, active);
}

bool SAMSUNGWSDevice::setPlaybackURL(const QString& url)
{
    std::optional<QUrl> next;
    if (!url.isEmpty()) next = QUrl(url);
    // The identity, the selection and the registry change together, on the main thread only.
    if (orv::MainThread::isMainThread()) {
        applyPlaybackURL(next);
    } else {
        orv::MainThread::post([weak = weakSelf(), next] {
            if (const auto device = weak.lock()) device->applyPlaybackURL(next);
        });
    }
    return true;
}

void SAMSUNGWSDevice::applyPlaybackURL(const std::optional<QUrl>& url)
{
    ORNX_DCHECK_ON_MAIN();
    const bool changes = shouldForceDLNAwithURL(url) != shouldForceDLNAwithURL(playbackURL());
    if (!changes) {
        identity_.put(&Identity::pURL, url);
        return;
    }
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    const auto current = registry ? registry->currentDevice() : nullptr;
    if (current && current->host() == host()) RendererRegistration::unsetCurrentDevice();
    identity_.put(&Identity::pURL, url);
    if (registry) registry->addMediaRenderer(self());
}

// ---- REST requests

QUrl SAMSUNGWSDevice::appURL(const QString& appId) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(ipAddress());
    url.setPort(kRESTPort);
    url.setPath(QStringLiteral("/api/v2/applications/") + appId);
    return url;
}

void SAMSUNGWSDevice::request(const QByteArray& method, const QString& appId, int64_t timeoutNs, Reply reply)
{
    ORNXFetchRequest request;
    request.request = QNetworkRequest(appURL(appId));
    request.request.setRawHeader("Content-Type", "application/json");
    request.request.setRawHeader("charset", "UTF-8");
    request.method = method;
    ORNXFetchPolicy policy;
    policy.httpsOnly = false;  // the television speaks plain http on the local network
    policy.followRedirects = false;
    policy.maxBytes = kMaxBodyBytes;
    policy.timeoutNs = timeoutNs;
    ORNXFetcher::Handlers handlers;
    auto slot = std::make_shared<std::weak_ptr<ORNXFetcher>>();
    handlers.finished = [weak = weakSelf(), reply = std::move(reply), slot](const ORNXFetchResult& result) {
        const auto device = weak.lock();
        if (!device) return;
        std::erase_if(device->requests_, [&](const auto& fetch) { return fetch == slot->lock(); });
        reply(*device, result);
    };
    auto fetch = ORNXFetcher::start(request, policy, std::move(handlers), QCoreApplication::instance());
    *slot = fetch;
    if (fetch) requests_.push_back(fetch);
}

void SAMSUNGWSDevice::postUnauthorized(int errorCode)
{
    orv::Notification notification;
    notification.name = RendererUnauthorizedDeviceNotification;
    notification.object = std::static_pointer_cast<void>(self());
    notification.sender = this;
    notification.userInfo = {{QStringLiteral("ErrorCode"), errorCode},
                             {QStringLiteral("DeviceFriendlyName"), friendlyName().value_or(QString())},
                             {QStringLiteral("DeviceProductCap"), productCap().value_or(QString())}};
    orv::NotificationCenter::defaultCenter().post(notification);
}

void SAMSUNGWSDevice::postProgress(const QVariantMap& message)
{
    orv::Notification notification;
    notification.name = ORNXWSMediaPlaybackProgressNotificationForDeviceAndMedia;
    notification.object = std::static_pointer_cast<void>(self());
    notification.sender = this;
    notification.userInfo = message;
    orv::NotificationCenter::defaultCenter().post(notification);
}

void SAMSUNGWSDevice::checkWhetherAppInstalledInDevice(std::function<void()> completion)
{
    ORNXLog(this, QStringLiteral("checkWhetherAppInstalledInDevice called"));
    request(
        "GET", appId_, kInstallCheckTimeoutNs,
        [completion = std::move(completion)](SAMSUNGWSDevice& d, const ORNXFetchResult& result) {
            d.isNativeAppInstallOnDeviceChecked_ = true;
            if (result.error || result.response.statusCode <= 0) {
                ORNXLog(&d, QStringLiteral("Failed to get receiver app installation status with error: %1")
                                .arg(result.error ? result.error->description() : QString()));
            } else {
                const int status = result.response.statusCode;
                ORNXLog(&d,
                        QStringLiteral("checkWhetherAppInstalledInDevice Response code: %1 ").arg(status));
                if (status == 401) {
                    d.isConnectionAllowOnTV_ = false;
                    d.postUnauthorized(401);
                    ORNXLog(&d,
                            QStringLiteral("Received 401 Unauthorized!! User denied/closed the connection "
                                           "on Device [%1]")
                                .arg(d.friendlyName().value_or(QString())));
                } else {
                    const QString body = QString::fromUtf8(result.body);
                    ORNXLog(&d, QStringLiteral("checkWhetherAppInstalledInDevice : downloaded %1 bytes")
                                    .arg(result.body.size()));
                    ORNXLog(&d, QStringLiteral("checkWhetherAppInstalledInDevice result : %1").arg(body));
                    d.isConnectionAllowOnTV_ = true;
                    if (!d.appId_.isEmpty() && body.contains(d.appId_)) {
                        ORNXLog(&d, QStringLiteral("Our App is Installed, Not yet launched"));
                        d.isReceiverAppFound_ = true;
                        d.nativeAppState_ = Installed;
                        if (const auto delegate = d.delegate_.lock())
                            delegate->WSDeviceDidBecomeActive(d.self());
                    } else {
                        ORNXLog(&d, QStringLiteral("Our App NOT installed"));
                        d.isReceiverAppFound_ = false;
                        d.nativeAppState_ = NotInstalled;
                    }
                }
            }
            if (completion) completion();
        });
}

void SAMSUNGWSDevice::checkReceiverAppInstalledOrNot()
{
    checkWhetherAppInstalledInDevice([weak = weakSelf()] {
        const auto d = weak.lock();
        if (!d) return;
        auto callback = std::move(d->receiverAppInstallStatusCB_);
        d->receiverAppInstallStatusCB_ = nullptr;
        if (d->nativeAppState_ != NotInstalled && d->isReceiverAppFound_) {
            ORNXLog(
                d.get(),
                QStringLiteral(
                    "checkReceiverAppInstalledOrNot : Samsung TV Native receiver App is already installed"));
            if (const auto delegate = d->delegate_.lock()) delegate->WSDeviceDidBecomeActive(d);
            if (callback) callback(true);
        } else {
            ORNXLog(d.get(),
                    QStringLiteral(
                        "checkReceiverAppInstalledOrNot : Samsung TV Native receiver App is NOT installed"));
            if (callback) callback(false);
        }
    });
}

bool SAMSUNGWSDevice::isSamsungNativeAppInstalledOnTV() const
{
    ORNXLog(this, QStringLiteral("isSamsungNativeAppInstalledOnTV : self.isReceiverAppFound %1")
                      .arg(isReceiverAppFound_ ? QStringLiteral("YES") : QStringLiteral("NO")));
    return isReceiverAppFound_;
}

bool SAMSUNGWSDevice::isNativePlayerInstalled(BoolCompletion completion)
{
    checkWhetherAppInstalledInDevice([weak = weakSelf(), completion = std::move(completion)] {
        const auto d = weak.lock();
        if (d && completion) completion(d->isReceiverAppFound_);
    });
    return true;
}

bool SAMSUNGWSDevice::requestNativePlayerInstallation()
{
    checkDeviceStateAfterInstallCommand();
    return true;
}

bool SAMSUNGWSDevice::launchNativePlayerIfRequired(BoolCompletion completion)
{
    connectAppAsync(std::move(completion));
    return true;
}

// ---- install poll

void SAMSUNGWSDevice::checkDeviceStateAfterInstallCommand()
{
    // A new poll replaces a running one: the old one's pending round finds itself outdated.
    installPoll_ = installPoll_ + 1 == 0 ? 1 : installPoll_ + 1;
    installPollRound(installPoll_);
}

void SAMSUNGWSDevice::installPollRound(uint64_t poll)
{
    if (poll != installPoll_) return;
    checkWhetherAppInstalledInDevice([weak = weakSelf(), poll] {
        const auto d = weak.lock();
        if (!d || poll != d->installPoll_) return;
        if (d->nativeAppState_ != NotInstalled) {
            ORNXLog(d.get(), QStringLiteral("WSF : Samsung TV Native receiver App is installed"));
            d->installPoll_ = 0;
            if (const auto delegate = d->delegate_.lock()) delegate->WSDeviceDidBecomeActive(d);
            if (d->isCurrent()) orv::NotificationCenter::defaultCenter().post(kDeviceStateNotification);
            return;
        }
        if (!d->isInstallPageLaunched_) d->launchAppStoreInstallPage();
        if (!isOwnReceiverApp(d->appId_)) {
            d->installPoll_ = 0;
            return;
        }
        if (d->installationPollingFlag_ > kMaxInstallPollRounds) {
            ORNXLog(d.get(),
                    QStringLiteral("WSF : Resetting installationPollingFlag and isInstallPageLaunched"));
            d->installationPollingFlag_ = 0;
            d->isInstallPageLaunched_ = false;
            d->installPoll_ = 0;
            return;
        }
        ++d->installationPollingFlag_;
        d->runner_.postDelayed(kInstallPollIntervalNs, [weak, poll] {
            if (const auto d = weak.lock()) d->installPollRound(poll);
        });
    });
}

void SAMSUNGWSDevice::launchAppStoreInstallPage()
{
    ORNXLog(this, QStringLiteral("launchAppStoreInstallPage"));
    // Marked at once: the poll's next round must not open the page a second time while the
    // television is still answering this request.
    if (isOwnReceiverApp(appId_)) isInstallPageLaunched_ = true;
    request("PUT", appIdWAS_, kDefaultTimeoutNs, [](SAMSUNGWSDevice& d, const ORNXFetchResult& result) {
        ORNXLog(&d,
                QStringLiteral("launchAppStoreInstallPage result : %1").arg(QString::fromUtf8(result.body)));
        d.playbackState_ = 6;
        d.postProgress({{QStringLiteral("status"), QStringLiteral("paused")}});
        d.postProgress({{QStringLiteral("status"), QStringLiteral("stopped")}});
    });
}

// ---- launch

void SAMSUNGWSDevice::connectAppAsync(BoolCompletion completion)
{
    ORNXLog(this, QStringLiteral("connectAppAsync called"));
    request(
        "POST", appId_, kDefaultTimeoutNs,
        [completion = std::move(completion)](SAMSUNGWSDevice& d, const ORNXFetchResult& result) {
            const bool answered = !result.error && result.response.statusCode > 0;
            const int status = answered ? result.response.statusCode : 0;
            ORNXLog(&d, QStringLiteral("connectAppAsync: Response code %1: ").arg(status));
            if (result.error)
                ORNXLog(&d, QStringLiteral("Failed to launch Native app with error %1 error: %2")
                                .arg(result.error->code)
                                .arg(result.error->description()));
            if (answered && status == 401) {
                d.isConnectionNativeAppAllowOnTV_ = false;
                d.postUnauthorized(401);
                ORNXLog(
                    &d,
                    QStringLiteral(
                        "connectAppAsync: Received 401 Unauthorized!! User denied/closed the connection!!!"));
                if (completion) completion(false);
                return;
            }
            if (answered) {
                const QString body = QString::fromUtf8(result.body);
                ORNXLog(&d, QStringLiteral("connectAppAsync: downloaded %1 bytes").arg(result.body.size()));
                ORNXLog(&d, QStringLiteral("connectAppAsync: result : %1").arg(body));
                if (body.toUpper().contains(QLatin1String("NOT FOUND"))) d.launchAppStoreInstallPage();
                d.isConnectionNativeAppAllowOnTV_ = true;
                if (completion) completion(true);
                return;
            }
            ORNXLog(&d, QStringLiteral("connectAppAsync: downloaded data = nil"));
            if (!d.isConnectionNativeAppAllowOnTV_ && result.error &&
                result.error->code == ORNXURLError::TimedOut) {
                d.postUnauthorized(408);
                ORNXLog(&d,
                        QStringLiteral("connectAppAsync: Timeout 408 !! The alert timed out connection!!!"));
            }
            if (completion) completion(false);
        });
}

void SAMSUNGWSDevice::publishSenderInfo(std::function<void()> then)
{
    const bool sibling = appId_.contains(QLatin1String("Tessaview"));
    const QUrl base = ORNXEndpoints::secureEndpoint(
        sibling ? kSiblingRendezvousURLSetting : kRendezvousURLSetting, QStringLiteral("rendezvous publish"));
    if (base.isEmpty()) {  // not configured: nothing leaves the machine
        if (then) then();
        return;
    }
    const auto& server = WSServer::sharedInstance();
    const QString key = sibling ? ipAddress() + QLatin1Char('_') + appId_ : ipAddress();
    const auto enc = [](const QString& value) { return QUrl::toPercentEncoding(value); };
    const QUrl url =
        QUrl::fromEncoded(base.toEncoded() + "/write?uuid=" + enc(key) + "&ip=" + enc(server.ipadress()) +
                              "&port=" + QByteArray::number(server.port()),
                          QUrl::StrictMode);
    ORNXLog(this, QStringLiteral("publish url : %1").arg(url.toString(QUrl::FullyEncoded)));
    TVClientRequest::send(
        url, "GET", TVClientRequest::kDefaultTimeoutNs,
        [weak = weakSelf(), then = std::move(then)](const TVClientRequest::Outcome& outcome) {
            const auto d = weak.lock();
            if (!d) return;
            const QString body = QString::fromUtf8(outcome.body);
            ORNXLog(d.get(), QStringLiteral("publishSenderInfo  result %1 ").arg(body));
            if (!body.contains(QLatin1String("OK")))
                ORNXLog(d.get(),
                        QStringLiteral("WARNING: the rendezvous service did not take the server's address"));
            if (then) then();
        },
        /*httpsOnly=*/true);
}

// ---- playback

bool SAMSUNGWSDevice::playMedia(const QString& url, const std::optional<QString>&)
{
    ORNX_DCHECK_ON(runner_);
    ORNXLog(this, QStringLiteral("playMedia %1").arg(url));
    ORNXLog(this, QStringLiteral("playMedia mediaURL %1").arg(url));
    const QString type = url.contains(QLatin1String("m3u8")) ? QStringLiteral("application/vnd.apple.mpegurl")
                                                             : QStringLiteral("video/vnd.dlna.mpeg-tts");
    loadsLeft_ = kMaxLoadsPerPlay;
    launchAppWithCompletion([weak = weakSelf(), url, type](bool ok) {
        const auto d = weak.lock();
        if (d && ok) d->loadStep(url, type);
    });
    return true;
}

void SAMSUNGWSDevice::launchAppWithCompletion(std::function<void(bool)> completion)
{
    socketServerReady_ = [weak = weakSelf()] {
        const auto d = weak.lock();
        if (!d) return;
        d->publishSenderInfo([weak] {
            if (const auto d = weak.lock()) d->connectAppAsync(nullptr);
        });
    };
    if (WSServer::sharedInstance().started()) {
        auto ready = std::move(socketServerReady_);
        socketServerReady_ = nullptr;
        ready();
    }
    ORNXLog(this, QStringLiteral("launchAppWithCompletion Launch App (Connect)"));
    connectionCompletionBlock_ = std::move(completion);
    ORNXLog(this, QStringLiteral("self.nativeAppState %1").arg(nativeAppState_));
}

void SAMSUNGWSDevice::loadStep(const QString& mediaURL, const QString& type)
{
    ORNXLog(this, QStringLiteral("In the Completion block"));
    if (!WSServer::sharedInstance().connectionEstablished()) return;
    if (loadsLeft_ <= 0) {
        ORNXLog(this, QStringLiteral("WARNING: the receiver app asked for the media %1 times; not sent again")
                          .arg(kMaxLoadsPerPlay));
        return;
    }
    --loadsLeft_;
    nativeAppState_ = Connected;
    ORNXLog(
        this,
        QStringLiteral("Device [%1] self.nativeAppState CONNECTED").arg(friendlyName().value_or(QString())));
    QString url = mediaURL;
    if (isCMAF_ && url.contains(QLatin1String("mirror"))) {
        QUrl spiegel(ORNXSDKFacade::serverURL());
        QString path = spiegel.path();
        if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
        spiegel.setPath(path + QStringLiteral("spiegel"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("chunked"), QStringLiteral("true"));
        spiegel.setQuery(query);
        url = spiegel.toString();
    }
    sendInitialAppDetails();
    QVariantMap load{{QStringLiteral("instruction"), QStringLiteral("LOAD")},
                     {QStringLiteral("url"), url},
                     {QStringLiteral("type"), type}};
    auto& defaults = orv::Settings::standard();
    if (defaults.value(kOrientationKey).isValid() && defaults.value(kAspectRatioKey).isValid()) {
        load.insert(kOrientationKey, defaults.stringValue(kOrientationKey));
        load.insert(kAspectRatioKey, defaults.stringValue(kAspectRatioKey));
    }
    ORNXLog(this, QStringLiteral("Sending LOAD commands %1").arg(instructionText(load)));
    shouldPlayOnReady_ = true;
    WSServer::sharedInstance().sendMessage(load);
}

void SAMSUNGWSDevice::sendInitialAppDetails()
{
    auto& defaults = orv::Settings::standard();
    QVariantMap update{{QStringLiteral("instruction"), QStringLiteral("UPDATE")}};
    for (const QString& key : {kDeviceTypeKey, kOrientationKey, kAspectRatioKey})
        if (defaults.value(key).isValid()) update.insert(key, defaults.stringValue(key));
    sendInstruction(update);
}

bool SAMSUNGWSDevice::sendAppInformationUpdate(const QVariantMap& information)
{
    QVariantMap update = information;
    update.insert(QStringLiteral("instruction"), QStringLiteral("UPDATE"));
    sendInstruction(update);
    return true;
}

bool SAMSUNGWSDevice::sendInstruction(const QVariantMap& message)
{
    auto& server = WSServer::sharedInstance();
    if (!server.connectionEstablished()) return false;
    if (!WSMessageCodec::toJSon(message)) {
        ORNXLog(this, QStringLiteral("Got an error: the message cannot be written as JSON"));
        return false;
    }
    return server.sendMessage(message);
}

bool SAMSUNGWSDevice::play()
{
    return sendInstruction({{QStringLiteral("instruction"), QStringLiteral("PLAY")}});
}

bool SAMSUNGWSDevice::pauseMedia()
{
    if (playbackState_ == 4) return play();
    return sendInstruction({{QStringLiteral("instruction"), QStringLiteral("PAUSE")}});
}

bool SAMSUNGWSDevice::seekMedia(uint64_t positionSeconds)
{
    return sendInstruction({{QStringLiteral("instruction"), QStringLiteral("SEEK")},
                            {QStringLiteral("position"), qulonglong(positionSeconds)}});
}

bool SAMSUNGWSDevice::stopMedia()
{
    return sendInstruction({{QStringLiteral("instruction"), QStringLiteral("STOP")}});
}

bool SAMSUNGWSDevice::getPosition()
{
    ORNXLog(this,
            QStringLiteral("getPosition: the receiver app reports its position in its status messages"));
    return true;
}

// ---- receiver messages

void SAMSUNGWSDevice::processMessage(const QVariantMap& message)
{
    ORNX_DCHECK_ON(runner_);
    if (message.contains(QStringLiteral("rotation")))
        isReceiverAppRotationEnabled_ = message.value(QStringLiteral("rotation")).toBool();
    if (message.contains(QStringLiteral("isCMAF")))
        isCMAF_ = message.value(QStringLiteral("isCMAF")).toBool();
    static const QList<std::pair<QString, int32_t>> kStates = {
        {QStringLiteral("ready"), 1},  {QStringLiteral("playing"), 2},  {QStringLiteral("buffering"), 3},
        {QStringLiteral("paused"), 4}, {QStringLiteral("finished"), 5}, {QStringLiteral("stopped"), 6},
        {QStringLiteral("error"), 7},
    };
    const QString status = message.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("none")) {
        playbackState_ = 0;
        ORNXLog(this, QStringLiteral("launchAppWithCompletion wsServer.connectionEstablished"));
        if (connectionCompletionBlock_) {
            auto completion = connectionCompletionBlock_;  // kept: a reconnected app loads again
            completion(true);
        }
    } else {
        for (const auto& [name, code] : kStates)
            if (status == name) playbackState_ = code;
        if (status == QLatin1String("ready") && shouldPlayOnReady_) play();
    }
    postProgress(message);
}

bool SAMSUNGWSDevice::acceptsPeerAddress(const QString& address) const
{
    return !address.isEmpty() && address == ipAddress();
}

void SAMSUNGWSDevice::wsServerSocketClosed()
{
    nativeAppState_ = NotConnected;
    ORNXLog(this, QStringLiteral("Device [%1] wsServerSocketClosed self.nativeAppState NOT_CONNECTED")
                      .arg(friendlyName().value_or(QString())));
}
