#include "cast/ChromecastController.h"

#include <QUrl>
#include <QUrlQuery>
#include <cstdio>

#include "ORNXCommon/ORNXBundleInfo.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "cast/ChromecastDevice.h"
#include "cast/OCCastConstants.h"
#include "cast/OCDefaultMediaReceiverController.h"
#include "cast/OCDevice.h"
#include "cast/OCDeviceManager.h"
#include "cast/OCDeviceScanner.h"
#include "platform/Check.h"
#include "platform/Installed.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "server/hls/HLSm3u8Proxy.h"
#include "server/hls/ORNXHLSWrapperContext.h"

namespace {
using WrapperSlot = orv::Installed<ChromecastController::HLSWrapperURLProvider, ChromecastController>;

void removeFromRegistry(const std::shared_ptr<ChromecastDevice>& device)
{
    // Posted, never waited for: the caller may hold no lock the main thread could need.
    orv::MainThread::post([uuid = device->uuid()] {
        if (!uuid) return;
        if (const auto registry = ORNXRendererRegistry::defaultRegistry())
            registry->removeDeviceWithUUID(*uuid);
    });
}
}  // namespace

void ChromecastController::setHLSWrapperURLProvider(HLSWrapperURLProvider provider)
{
    WrapperSlot::set(std::move(provider));
}

QString ChromecastController::hlsWrapperURL(const QString& remoteURL, const ORNXHLSWrapperContext& context)
{
    if (const HLSWrapperURLProvider provider = WrapperSlot::get()) return provider(remoteURL);
    return HLSm3u8Proxy::encodeToLocalURL(QUrl(remoteURL), context).toString(QUrl::FullyEncoded);
}

std::shared_ptr<ChromecastController> ChromecastController::sharedInstance()
{
    // Never destroyed: its connection's queue cannot run while the process exits, and the
    // session's teardown waits for it.
    static const auto* instance =
        new std::shared_ptr<ChromecastController>(create(OCDeviceScanner::create()));
    return *instance;
}

std::shared_ptr<ChromecastController> ChromecastController::create(std::shared_ptr<OCDeviceScanner> scanner)
{
    std::shared_ptr<ChromecastController> controller(new ChromecastController(std::move(scanner)));
    controller->setUp();
    return controller;
}

ChromecastController::ChromecastController(std::shared_ptr<OCDeviceScanner> scanner)
    : scanner_(std::move(scanner))
{
    appID_.set(kDefaultAppID);
}

ChromecastController::~ChromecastController()
{
    orv::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    ORNXNotifications::UnregisterObserver(static_cast<const void*>(this));
    for (const auto& device : devices_.snapshot()) device->stopHeartbeat();
}

void ChromecastController::setUp()
{
    const std::weak_ptr<ChromecastController> weak = weak_from_this();
    onMain([weak] {
        if (auto self = weak.lock()) self->scanner_->addListener(self);
    });
    // A new local address or network: every device is found again on it.
    const auto reload = [weak](const orv::Notification&) {
        if (auto self = weak.lock()) self->reloadChromecastDevice();
    };
    const void* owner = this;
    ORNXNotifications::RegisterObserver(owner, ORNXNetworkingWiFiAvailabilityChangedNotification, reload);
    ORNXNotifications::RegisterObserver(owner, ORNXNetworkingWiFiIPAddressChangedNotification, reload);
    // Any change of the current device ends the Cast session.
    orv::NotificationCenter::defaultCenter().addObserver(owner, ORNXCurrentDeviceChangedNotification,
                                                         [weak](const orv::Notification&) {
                                                             if (auto self = weak.lock()) self->disconnect();
                                                         });
}

void ChromecastController::onMain(std::function<void()> work)
{
    if (orv::MainThread::isMainThread())
        work();
    else
        orv::MainThread::post(std::move(work));
}

QString ChromecastController::appID() const
{
    return appID_.snapshot();
}

void ChromecastController::setAppID(const QString& appID)
{
    appID_.set(appID);
}

// --- Devices

void ChromecastController::scanChromecastDevices()
{
    allowNewDevices_.store(true);
    onMain([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->scanner_->startScan();
    });
}

void ChromecastController::stopScanningChromecastDevices()
{
    allowNewDevices_.store(false);
    onMain([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->scanner_->stopScan();
    });
}

void ChromecastController::reloadChromecastDevice()
{
    const auto dropped = devices_.with([](auto& devices) { return std::exchange(devices, {}); });
    for (const auto& device : dropped) {
        device->stopHeartbeat();
        removeFromRegistry(device);
    }
    stopScanningChromecastDevices();
    scanChromecastDevices();
}

std::vector<std::shared_ptr<ChromecastDevice>> ChromecastController::chromeCastDevices() const
{
    return devices_.snapshot();
}

void ChromecastController::deviceDidComeOnline(const std::shared_ptr<const OCDevice>& record)
{
    if (!record) return;
    if (!allowNewDevices_.load()) {
        ORNXLog(this, QStringLiteral(
                          "New Chromecast device detected but we are no longer accepting any new devices "
                          "so this one is ignored"));
        return;
    }
    const auto device = ChromecastDevice::create(record, weak_from_this());
    devices_.with([&](auto& devices) { devices.push_back(device); });
    if (record->ipAddress().isEmpty()) return;
    device->fetchPlayerDetails([](const std::shared_ptr<ChromecastDevice>& fetched, bool failed) {
        if (failed) {
            ORNXSystemLog(QStringLiteral("We could not connect to a device we found earlier"));
            return;
        }
        orv::MainThread::post([fetched] {
            if (const auto registry = ORNXRendererRegistry::defaultRegistry())
                registry->addMediaRenderer(fetched);
        });
    });
}

void ChromecastController::deviceDidGoOffline(const std::shared_ptr<const OCDevice>& record)
{
    if (!record) return;
    const auto removed = devices_.with([&](auto& devices) -> std::shared_ptr<ChromecastDevice> {
        for (auto it = devices.begin(); it != devices.end(); ++it) {
            if ((*it)->gckDevice() && (*it)->gckDevice()->friendlyName() == record->friendlyName()) {
                auto device = *it;
                devices.erase(it);
                return device;
            }
        }
        return nullptr;
    });
    if (removed) {
        removed->stopHeartbeat();
        removeFromRegistry(removed);
    }
    orv::MainThread::after(kAvailabilityDelayNs, [] {
        orv::NotificationCenter::defaultCenter().post(
            ORNXChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia);
    });
}

// --- Playback

void ChromecastController::playOnDevice(const std::shared_ptr<ChromecastDevice>& device, const QString& url,
                                        const QString& title, const ORNXPlaybackOptionsRef& options)
{
    if (!device) return;
    onMain([weak = weak_from_this(), device, url, options] {
        const auto self = weak.lock();
        if (!self) return;
        self->continuePlayback(device, url, options);
        self->startWatchdog();
    });
}

void ChromecastController::continuePlayback(const std::shared_ptr<ChromecastDevice>& device,
                                            const QString& url, const ORNXPlaybackOptionsRef& options)
{
    ORNX_DCHECK_ON_MAIN();
    urlToPlay_ = url;
    device_ = device->gckDevice();
    reconnectAttempts_ = 0;
    if (deviceManager_ && deviceManager_->connected()) {
        loadMedia(url, options);
        return;
    }
    shouldStartApplication_ = true;
    completion_ = [weak = weak_from_this(), url, options] {
        if (auto self = weak.lock()) self->loadMedia(url, options);
    };
    connectToDevice();
}

void ChromecastController::startWatchdog()
{
    ORNX_DCHECK_ON_MAIN();
    const int32_t attempt = ++playbackAttempt_;
    orv::MainThread::after(kStartWatchdogNs, [weak = weak_from_this(), attempt] {
        const auto self = weak.lock();
        if (!self) return;
        const int64_t state =
            self->status_ ? self->status_->playerState() : OCMediaStatus::kPlayerStateUnknown;
        if (state == OCMediaStatus::kPlayerStatePlaying || state == OCMediaStatus::kPlayerStatePaused) return;
        if (attempt != self->playbackAttempt_) return;  // a later request has its own watchdog
        ORNXLog(self.get(), QStringLiteral("Cast playback did not start in time, stopping"));
        self->stop();
        self->disconnect();
    });
}

void ChromecastController::connectToDevice()
{
    ORNX_DCHECK_ON_MAIN();
    if (!device_) return;
    if (deviceManager_) {
        // The connection being replaced is closed, and nothing it still reports reaches us.
        deviceManager_->setDelegate({});
        deviceManager_->stopAll();
    }
    deviceManager_ = OCDeviceManager::create(device_, ORNXBundleInfo::bundleIdentifier());
    deviceManager_->setDelegate(weak_from_this());
    deviceManager_->connect();
}

std::shared_ptr<OCDeviceManager> ChromecastController::currentConnection(
    const OCDeviceManager& deviceManager) const
{
    return deviceManager_.get() == &deviceManager ? deviceManager_ : nullptr;
}

void ChromecastController::deviceManagerDidConnect(OCDeviceManager& deviceManager)
{
    const auto connection = std::static_pointer_cast<OCDeviceManager>(deviceManager.shared_from_this());
    onMain([weak = weak_from_this(), connection] {
        if (auto self = weak.lock()) self->setUpReceiverApplication(connection);
    });
}

void ChromecastController::setUpReceiverApplication(const std::shared_ptr<OCDeviceManager>& connection)
{
    ORNX_DCHECK_ON_MAIN();
    if (connection != deviceManager_) return;
    if (receiverApp_) receiverApp_->setDelegate({});
    receiverApp_ = OCDefaultMediaReceiverController::create(OCCastConstants::kReceiverNamespace);
    receiverApp_->setChromecastAppID(appID());
    receiverApp_->setDelegate(weak_from_this());
    connection->addChannel(receiverApp_);
    if (!shouldStartApplication_) {
        if (completion_) completion_();
        return;
    }
    orv::MainThread::after(kLaunchDelayNs, [weak = weak_from_this(), connection] {
        if (auto self = weak.lock()) self->launchApplication(connection);
    });
}

void ChromecastController::launchApplication(const std::shared_ptr<OCDeviceManager>& connection)
{
    ORNX_DCHECK_ON_MAIN();
    if (connection != deviceManager_ || !device_ || urlToPlay_.isEmpty()) return;
    connection->launchApplication(appID());
}

void ChromecastController::applicationDidLaunchSuccessfully()
{
    onMain([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        self->reconnectAttempts_ = 0;  // the session is back: a later failure starts afresh
        orv::MainThread::after(kLoadDelayNs, [weak = self->weak_from_this()] {
            const auto controller = weak.lock();
            if (controller && controller->completion_) controller->completion_();
        });
    });
}

void ChromecastController::loadMedia(const QString& requestedURL, const ORNXPlaybackOptionsRef& options)
{
    ORNX_DCHECK_ON_MAIN();
    if (!device_ || !receiverApp_) return;
    QString url = requestedURL;
    QString contentType =
        options && options->forcedContentType() ? *options->forcedContentType() : QStringLiteral("video/mp4");
    hlsWrapper_.reset();  // the previous load's wrapped URLs end with it
    if (url.contains(QLatin1String("m3u8"))) {
        contentType = QStringLiteral("application/vnd.apple.mpegurl");
        if (!options || !options->forceNativeHLS()) {
            hlsWrapper_ = ORNXHLSWrapperContext::create();
            url = hlsWrapperURL(url, *hlsWrapper_);
        }
    }
    if (requestedURL.contains(QLatin1String("mirror"))) {
        const QString base = ORNXSDKFacade::serverURL();
        if (base.isEmpty()) {
            ORNXLog(this, QStringLiteral("WARNING: no HTTP server URL, the screen stream is not loaded"));
            return;
        }
        QUrl stream(base);
        stream.setPath(stream.path() + QStringLiteral("/spiegel"));
        QUrlQuery query(QUrl(requestedURL).query());
        query.addQueryItem(QStringLiteral("chunked"), QStringLiteral("true"));
        stream.setQuery(query);
        url = stream.toString();
        contentType = QStringLiteral("video/mp4");
    }
    ORNXSystemLog(QStringLiteral("Chromecast content-type = %1 mediaURL : %2").arg(contentType, url));
    receiverApp_->loadMediaFromURL(url, contentType, true);
}

void ChromecastController::pause()
{
    onMain([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || !self->receiverApp_) return;
        const OCMediaStatusRef status = self->receiverApp_->mediaStatus();
        if (status && status->playerState() == OCMediaStatus::kPlayerStatePaused)
            self->receiverApp_->play();
        else
            self->receiverApp_->pause();
    });
}

void ChromecastController::play()
{
    onMain([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (self && self->receiverApp_) self->receiverApp_->play();
    });
}

void ChromecastController::seekToPosition(double seconds)
{
    onMain([weak = weak_from_this(), seconds] {
        const auto self = weak.lock();
        if (self && self->receiverApp_) self->receiverApp_->seekToPosition(seconds);
    });
}

void ChromecastController::stop()
{
    onMain([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        if (self->receiverApp_) self->receiverApp_->stop();
        self->hlsWrapper_.reset();
    });
}

void ChromecastController::sendAppDetails(const QString& details)
{
    onMain([weak = weak_from_this(), details] {
        const auto self = weak.lock();
        if (self && self->receiverApp_) self->receiverApp_->sendAppDetails(details);
    });
}

void ChromecastController::disconnect()
{
    onMain([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || !self->deviceManager_) return;
        const auto connection = self->deviceManager_;
        if (self->device_) connection->stopApplication();
        connection->disconnect();  // reports deviceManagerDidDisconnectWithError here, at once
    });
}

void ChromecastController::deviceManagerDidDisconnectWithError(OCDeviceManager& deviceManager,
                                                               const std::optional<OCCastError>& error)
{
    const auto connection = std::static_pointer_cast<OCDeviceManager>(deviceManager.shared_from_this());
    orv::MainThread::after(kCleanupDelayNs, [weak = weak_from_this(), connection] {
        if (auto self = weak.lock()) self->cleanup(connection);
    });
    postStateChanged({});
}

void ChromecastController::cleanup(const std::shared_ptr<OCDeviceManager>& connection)
{
    ORNX_DCHECK_ON_MAIN();
    // Only the connection it was scheduled for: a newer one made meanwhile stays.
    if (!connection || connection != deviceManager_) return;
    deviceManager_->setDelegate({});
    deviceManager_.reset();
    hlsWrapper_.reset();
}

void ChromecastController::deviceManagerDidFailToConnectWithError(OCDeviceManager& deviceManager,
                                                                  const std::optional<OCCastError>& error)
{
    const auto connection = std::static_pointer_cast<OCDeviceManager>(deviceManager.shared_from_this());
    onMain([weak = weak_from_this(), connection] {
        if (auto self = weak.lock()) self->connectionFailed(connection);
    });
}

void ChromecastController::connectionFailed(const std::shared_ptr<OCDeviceManager>& connection)
{
    ORNX_DCHECK_ON_MAIN();
    if (connection != deviceManager_) return;  // a replaced connection's last word
    handlePlaybackFailure();
    if (disconnectReceived_) return;  // one reconnection is already scheduled
    if (reconnectAttempts_ >= kMaxReconnectAttempts) {
        ORNXLog(this,
                QStringLiteral("Cast connection lost %1 times in a row, giving up").arg(reconnectAttempts_));
        cleanup(connection);
        postStateChanged({});
        return;
    }
    const int64_t delay = kReconnectDelayNs << reconnectAttempts_;
    ++reconnectAttempts_;
    disconnectReceived_ = true;
    orv::MainThread::after(delay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        self->disconnectReceived_ = false;
        self->cleanup(self->deviceManager_);
        self->shouldStartApplication_ = true;
        self->completion_ = [weak] {
            const auto controller = weak.lock();
            if (controller && controller->receiverApp_)
                controller->receiverApp_->requestMediaStatus(controller->status_);
        };
        self->connectToDevice();
    });
}

void ChromecastController::handlePlaybackFailure()
{
    orv::NotificationCenter::defaultCenter().post(
        ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia, nullptr,
        QVariantMap{{kFailureReasonKey, kFailureReason},
                    {kFailureHeaderKey, kFailureHeader},
                    {kFailureMessageKey, kFailureMessage}});
}

void ChromecastController::mediaReceiverControllerMediaStatusDidUpdate(
    OCDefaultMediaReceiverController& controller, const OCMediaStatusRef& status)
{
    onMain([weak = weak_from_this(), status] {
        if (auto self = weak.lock()) self->updateStatus(status);
    });
}

void ChromecastController::updateStatus(const OCMediaStatusRef& status)
{
    ORNX_DCHECK_ON_MAIN();
    status_ = status;
    if (!status) return;
    QVariantMap userInfo{{kStateKey, QVariant::fromValue(status)}};
    const auto& media = status->mediaInformation();
    if (media && media->streamDuration() > 0) userInfo.insert(kDurationKey, media->streamDuration());
    postStateChanged(userInfo);
}

void ChromecastController::postStateChanged(const QVariantMap& userInfo)
{
    orv::NotificationCenter::defaultCenter().post(
        ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia, nullptr, userInfo);
}

std::shared_ptr<OCDeviceManager> ChromecastController::deviceManager() const
{
    return deviceManager_;
}

std::shared_ptr<OCDefaultMediaReceiverController> ChromecastController::receiverApp() const
{
    return receiverApp_;
}

OCMediaStatusRef ChromecastController::status() const
{
    return status_;
}
