#include "tvclients/lg/LGTVWSDevice.h"

#include <QUrl>
#include <algorithm>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformLog.h"
#include "platform/TaskRunner.h"
#include "tvclients/RendererRegistration.h"
#include "tvclients/lg/LGPairingStore.h"
#include "tvclients/lg/SSAPConnection.h"
#include "tvclients/lg/SSAPMessages.h"
#include "tvclients/lg/ServiceDescription.h"
#include "tvclients/receiverapp/WSLGClient.h"
#include "tvclients/receiverapp/WSServer.h"

namespace {
orv::TaskRunner*& testRunner()
{
    static orv::TaskRunner* runner = nullptr;
    return runner;
}

QString lgNativeID()
{
    const auto features = ORNXSDKFacade::hostFeatures();
    return features ? features->LGNativeID() : QString();
}

const QString kDeviceStateNotification = QStringLiteral("ORNXDeviceStateNotification");
}  // namespace

void LGTVWSDevice::setRunnerForTesting(orv::TaskRunner* runner)
{
    testRunner() = runner;
}

LGTVWSDevice::LGTVWSDevice(const QVariantMap& record, std::weak_ptr<WSLGClient> finder)
    : runner_(testRunner() ? *testRunner() : orv::MainThread::runner()),
      finder_(std::move(finder)),
      appID_(lgNativeID())
{
}

LGTVWSDevice::~LGTVWSDevice()
{
    orv::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<LGTVWSDevice> LGTVWSDevice::initWithService(const ServiceDescription& service,
                                                            std::weak_ptr<WSLGClient> finder)
{
    return initWithDictionary({{QStringLiteral("serviceId"), service.serviceId},
                               {QStringLiteral("address"), service.address},
                               {QStringLiteral("friendlyName"), service.friendlyName},
                               {QStringLiteral("modelName"), service.modelName},
                               {QStringLiteral("modelNumber"), service.modelNumber},
                               {QStringLiteral("modelDescription"), service.modelDescription},
                               {QStringLiteral("manufacturer"), service.manufacturer},
                               {QStringLiteral("UUID"), service.UUID},
                               {QStringLiteral("RUD"), QStringLiteral("false")}},
                              std::move(finder));
}

std::shared_ptr<LGTVWSDevice> LGTVWSDevice::initWithRUDDevice(
    const std::shared_ptr<ORNXRendererDevice>& player, const QString& remoteID,
    std::weak_ptr<RUDDeviceDelegate> relay, std::weak_ptr<WSLGClient> finder)
{
    ORNXLog(nullptr, QStringLiteral("initWithRUDDevice remoteid %1 address %2")
                         .arg(remoteID, ORNXRendererDevice::nullToString(player->host())));
    WSServer::sharedInstance();
    const auto device = initWithDictionary(
        {{QStringLiteral("serviceId"), kServiceID},
         {QStringLiteral("address"), player->host().value_or(QString())},
         {QStringLiteral("friendlyName"),
          player->friendlyName().value_or(QString()) + QStringLiteral("local")},
         {QStringLiteral("modelName"), player->modelName().value_or(QString())},
         {QStringLiteral("modelNumber"), player->modelNumber().value_or(QString())},
         {QStringLiteral("modelDescription"), player->modelDescription().value_or(QString())},
         {QStringLiteral("manufacturer"), player->manufacturer().value_or(QString())},
         {QStringLiteral("UUID"), player->uuid().value_or(QString())},
         {QStringLiteral("RUD"), QStringLiteral("true")}},
        std::move(finder));
    if (!device) return nullptr;
    device->relay_ = std::move(relay);
    device->sendRUDDeviceConnectRequest(remoteID, 0);
    return device;
}

std::shared_ptr<LGTVWSDevice> LGTVWSDevice::initWithDictionary(const QVariantMap& record,
                                                               std::weak_ptr<WSLGClient> finder)
{
    ORNXLog(nullptr, QStringLiteral(
                         "LGTVWSDevice record: serviceId %1 address %2 friendlyName %3 modelName %4 UUID %5")
                         .arg(record.value(QStringLiteral("serviceId")).toString(),
                              record.value(QStringLiteral("address")).toString(),
                              record.value(QStringLiteral("friendlyName")).toString(),
                              record.value(QStringLiteral("modelName")).toString(),
                              record.value(QStringLiteral("UUID")).toString()));
    if (record.value(QStringLiteral("serviceId")).toString() != kServiceID) return nullptr;
    std::shared_ptr<LGTVWSDevice> device(new LGTVWSDevice(record, std::move(finder)));
    device->setHost(record.value(QStringLiteral("address")).toString());
    device->setFriendlyName(record.value(QStringLiteral("friendlyName")).toString());
    device->setModelName(record.value(QStringLiteral("modelName")).toString());
    device->setModelNumber(record.value(QStringLiteral("modelNumber")).toString());
    device->setModelDescription(record.value(QStringLiteral("modelDescription")).toString());
    device->setManufacturer(record.value(QStringLiteral("manufacturer")).toString());
    device->serviceUuid_ = record.value(QStringLiteral("UUID")).toString();
    device->isRUD_ = record.value(QStringLiteral("RUD")).toString() == QLatin1String("true");
    if (device->isRUD_) {
        device->connected_ = true;
        device->conectionState_ = 0;
        device->setConnectionPermissionState(0);
        device->installationState_ = 0;
        device->launchState_ = 1;
    } else {
        device->setConnectionPermissionState(1);
        device->openAtCreation(0);
    }
    return device;
}

void LGTVWSDevice::later(int64_t delayNs, std::function<void(LGTVWSDevice&)> work)
{
    runner_.postDelayed(delayNs, [weak = weakSelf(), work = std::move(work)] {
        if (const auto device = weak.lock()) work(*device);
    });
}

int64_t LGTVWSDevice::retryDelayNs(int attempt)
{
    int64_t delay = kFirstRetryNs;
    for (int i = 0; i < attempt && delay < kMaxRetryNs; ++i) delay *= 2;
    return std::min(delay, kMaxRetryNs);
}

// --- identity

std::optional<QString> LGTVWSDevice::getDLNAUUID()
{
    return identity_.get(&Identity::dlnaUuid);
}

void LGTVWSDevice::setDLNAuuid(const QString& uuid)
{
    identity_.put(&Identity::dlnaUuid, uuid.isEmpty() ? std::nullopt : std::optional<QString>(uuid));
}

bool LGTVWSDevice::shouldForceDLNAwithURL(const std::optional<QString>& url) const
{
    if (!url) return false;
    return QUrl(*url).isLocalFile() || url->contains(QLatin1String("noHWEncoder=true"));
}

ORNXRendererDevice::Text LGTVWSDevice::alias() const
{
    const auto id = identity_.snapshot();
    if (shouldForceDLNAwithURL(id.pURL) || (!id.isActive && !isRUD_)) return kAliasDLNA;
    return kAliasNative;
}

int32_t LGTVWSDevice::mrType() const
{
    const auto id = identity_.snapshot();
    return !shouldForceDLNAwithURL(id.pURL) && id.isActive ? ORNXRendererKindNativeApp : ORNXRendererKindDLNA;
}

ORNXRendererDevice::Text LGTVWSDevice::uuid() const
{
    const auto id = identity_.snapshot();
    if (!shouldForceDLNAwithURL(id.pURL) && id.isActive) return serviceUuid_;
    return id.dlnaUuid;
}

bool LGTVWSDevice::matchesUUID(const QString& uuid) const
{
    const auto dlnaUuid = identity_.get(&Identity::dlnaUuid);
    if ((dlnaUuid && uuid == *dlnaUuid) || uuid == serviceUuid_) return true;
    return ORNXRendererDevice::matchesUUID(uuid);
}

QVariantMap LGTVWSDevice::descriptionDict() const
{
    return {
        {QStringLiteral("url"), host().value_or(QStringLiteral("nil"))},
        {QStringLiteral("isActiveLGTVWSDevice"), isActive() ? QStringLiteral("yes") : QStringLiteral("no")},
        {QStringLiteral("super"), ORNXRendererDevice::descriptionDict()}};
}

namespace {
void deselectIfCurrentHost(const LGTVWSDevice& device)
{
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    const auto current = registry ? registry->currentDevice() : nullptr;
    if (current && current->host() == device.host()) RendererRegistration::unsetCurrentDevice();
}
}  // namespace

bool LGTVWSDevice::setPlaybackURL(const QString& url)
{
    ORNX_DCHECK_ON(runner_);
    const std::optional<QString> next = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
    const bool flips = shouldForceDLNAwithURL(identity_.get(&Identity::pURL)) != shouldForceDLNAwithURL(next);
    if (flips) deselectIfCurrentHost(*this);
    identity_.put(&Identity::pURL, next);
    if (flips) {
        ORNXLog(this,
                QStringLiteral(
                    " add the media renderer to mediacontroller. from triggerNotification LGTVWSDevice "));
        if (const auto registry = ORNXRendererRegistry::defaultRegistry()) registry->addMediaRenderer(self());
    }
    return true;
}

void LGTVWSDevice::setIsActiveLGTVWSDevice(bool active)
{
    if (active != isActive()) deselectIfCurrentHost(*this);
    identity_.put(&Identity::isActive, active);
}

// --- connection

void LGTVWSDevice::openAtCreation(int attempt)
{
    const uint64_t generation = openGeneration_ + 1;
    openSocket([weak = weakSelf(), attempt, generation](bool success) {
        const auto device = weak.lock();
        if (!device) return;
        if (success) {
            device->socketOpened_ = true;
            if (const auto key = LGPairingStore::shared().clientKey(device->serviceUuid_))
                device->connectAppWithKey(key, {});
            return;
        }
        if (device->certificateKeyChanged_) return;  // dialling again shows the same key
        if (attempt + 1 >= kMaxOpenAttempts) {
            ORNXLog(device.get(),
                    QStringLiteral("Connect!!: socket opening failed %1 times; waiting for a request")
                        .arg(attempt + 1));
            return;
        }
        ORNXLog(device.get(), QStringLiteral("Connect!!: socket opening failed trying again."));
        device->later(retryDelayNs(attempt), [attempt, generation](LGTVWSDevice& d) {
            // Another open since (an operation that needed the television) supersedes this one.
            if (d.openGeneration_ == generation && !d.socketOpened_ && !d.socketOpening_)
                d.openAtCreation(attempt + 1);
        });
    });
}

void LGTVWSDevice::openSocket(std::function<void(bool)> completion)
{
    ORNX_DCHECK_ON(runner_);
    ORNXLog(this, QStringLiteral("LGTVWSDevice openSocket with address %1").arg(ipAddress()));
    socketOpening_ = true;
    ++openGeneration_;
    if (completion) socketOpenCB_ = std::move(completion);
    if (socket_) socket_->close();
    const auto weak = weakSelf();
    SSAPConnection::Events events;
    events.opened = [weak] {
        if (const auto d = weak.lock()) d->onOpened();
    };
    events.failed = [weak](const QString& error, bool refused) {
        if (const auto d = weak.lock()) d->onFailed(error, refused);
    };
    events.closed = [weak](int code, const QString& reason) {
        if (const auto d = weak.lock()) d->onClosed(code, reason);
    };
    events.message = [weak](const QString& text) {
        if (const auto d = weak.lock()) d->onMessage(text);
    };
    events.certificates = [weak](const QStringList& subjects) {
        if (const auto d = weak.lock())
            ORNXLog(d.get(), QStringLiteral("LGTVWSDevice accepted certificates %1")
                                 .arg(subjects.join(QLatin1String(", "))));
    };
    // Replaced, not kept: events of an old connection must not reach this one's state.
    auto old = std::move(socket_);
    socket_ = std::make_unique<SSAPConnection>(ipAddress(), LGPairingStore::shared().pinnedKey(serviceUuid_),
                                               std::move(events), runner_);
    if (old) old.release()->deleteLater();
    socket_->open();
}

void LGTVWSDevice::onOpened()
{
    ORNXLog(this, QStringLiteral("LGTVWSDevice socket did open"));
    socketOpened_ = true;
    certificateKeyChanged_ = false;
    if (socketOpenCB_) {
        socketOpening_ = false;
        auto completion = std::move(socketOpenCB_);
        socketOpenCB_ = nullptr;
        completion(true);
    }
}

void LGTVWSDevice::onFailed(const QString& error, bool certificateRefused)
{
    if (certificateRefused && LGPairingStore::shared().pinnedKey(serviceUuid_)) {
        // Reported, never re-pinned: the user learns that this television is not the one paired.
        certificateKeyChanged_ = true;
        ORNXLog(this,
                QStringLiteral("ERROR: LG television %1 presented another certificate key than at pairing; "
                               "not connecting")
                    .arg(ipAddress()));
        conectionState_ = 2;
        setConnectionPermissionState(2);
    }
    const bool wasOpen = socketOpened_;
    connected_ = false;  // the registration went with the connection
    socketOpened_ = false;
    if (socketOpening_ || !wasOpen) {
        socketOpening_ = false;
        if (socketOpenCB_) {
            auto completion = std::move(socketOpenCB_);
            socketOpenCB_ = nullptr;
            completion(false);
        }
    }
    ORNXLog(this, QStringLiteral("LGTVWSDevice socket did fail with error: %1").arg(error));
}

void LGTVWSDevice::onClosed(int code, const QString& reason)
{
    ORNXLog(this,
            QStringLiteral("LGTVWSDevice socket did close with code: %1, reason: %2").arg(code).arg(reason));
    socketOpened_ = false;
    // The registration lives on the connection: a new one registers again.
    connected_ = false;
}

void LGTVWSDevice::closeSocket()
{
    if (!socketOpened_ && !socketOpening_) return;
    socketOpened_ = false;
    socketOpening_ = false;
    socketOpenCB_ = nullptr;
    ++openGeneration_;
    if (socket_) socket_->close();
    connected_ = false;
    connecting_ = false;
    ++registration_;
    ORNXLog(this, QStringLiteral("connecting = false close socket %1").arg(ipAddress()));
}

bool LGTVWSDevice::sendSSAP(const QString& text)
{
    return socket_ && socket_->sendText(text);
}

bool LGTVWSDevice::sendSSAP(const QVariantMap& request)
{
    const auto text = SSAPMessages::toJSon(request);
    return text && sendSSAP(*text);
}

// --- registration

void LGTVWSDevice::connectAppWithKey(const std::optional<QString>& key, std::function<void(bool)> completion)
{
    ORNX_DCHECK_ON(runner_);
    registeredKey_ = key;
    registeredCompletion_ = completion;
    connecting_ = true;
    ORNXLog(this, QStringLiteral("connecting true %1").arg(ipAddress()));
    ORNXLog(this, QStringLiteral("register request for %1").arg(ipAddress()));
    if (socketOpened_) {
        const uint64_t registration = ++registration_;
        registeredCB_ = [weak = weakSelf(), completion, registration](bool success) {
            const auto device = weak.lock();
            if (!device || device->registration_ != registration) return;
            device->connecting_ = false;
            ORNXLog(device.get(),
                    QStringLiteral("connecting false registeredCB %1").arg(device->ipAddress()));
            device->defaultActionsAfterConnectingResponse(success);
            if (completion) completion(success);
            ORNXLog(device.get(), QStringLiteral("LGTVWSDevice connectApp registeredCB"));
        };
        if (!key) ORNXLog(this, QStringLiteral("Pairing without a key"));
        sendSSAP(SSAPMessages::registerRequest(key));
        return;
    }
    if (socketOpening_) {
        socketOpenCB_ = [weak = weakSelf()](bool success) {
            const auto device = weak.lock();
            if (!device) return;
            device->socketOpenCB_ = nullptr;
            device->socketOpened_ = success;
            if (!success) {
                device->socketOpening_ = false;
                device->retryRegistration(0);
                return;
            }
            device->connectAppWithKey(device->registeredKey_, device->registeredCompletion_);
        };
        return;
    }
    openSocket([weak = weakSelf()](bool success) {
        const auto device = weak.lock();
        if (!device) return;
        if (success) {
            device->socketOpened_ = true;
            device->connectAppWithKey(device->registeredKey_, device->registeredCompletion_);
            return;
        }
        device->retryRegistration(0);
    });
}

void LGTVWSDevice::retryRegistration(int attempt)
{
    if (certificateKeyChanged_ || attempt + 1 >= kMaxOpenAttempts) {
        ORNXLog(
            this,
            QStringLiteral("ERROR: cannot reach LG television %1 to register; giving up").arg(ipAddress()));
        connecting_ = false;
        auto completion = std::move(registeredCompletion_);
        registeredCompletion_ = nullptr;
        if (completion) completion(false);
        return;
    }
    ORNXLog(this, QStringLiteral("No success on socket (2).. Retrying"));
    const uint64_t generation = openGeneration_;
    later(retryDelayNs(attempt), [attempt, generation](LGTVWSDevice& d) {
        if (d.openGeneration_ != generation || !d.connecting_ || d.socketOpened_ || d.socketOpening_) return;
        d.openSocket([weak = d.weakSelf(), attempt](bool success) {
            const auto device = weak.lock();
            if (!device) return;
            if (success) {
                device->socketOpened_ = true;
                device->connectAppWithKey(device->registeredKey_, device->registeredCompletion_);
                return;
            }
            device->retryRegistration(attempt + 1);
        });
    });
}

void LGTVWSDevice::connectApp(std::function<void(bool)> completion)
{
    if (connected_ || connecting_) return;
    connectAppWithKey(LGPairingStore::shared().clientKey(serviceUuid_), std::move(completion));
}

bool LGTVWSDevice::sendPin(const QString& pin, BoolCompletion)
{
    // The PIN itself is never logged.
    ORNXLog(this, QStringLiteral("sending the PIN to %1").arg(ipAddress()));
    sendSSAP(SSAPMessages::setPinRequest(pin));
    return true;
}

void LGTVWSDevice::defaultActionsAfterConnectingResponse(bool success)
{
    ORNXLog(this, QStringLiteral("defaultActionsAfterConnectingResponse success = %1").arg(success ? 1 : 0));
    connected_ = success;
    if (success) {
        conectionState_ = 0;
        setConnectionPermissionState(0);
        fetchAPPListWithCompletion([weak = weakSelf()](const std::optional<QString>& text) {
            const auto device = weak.lock();
            if (device) device->recordAppListAnswer(text);
        });
    } else if (didReceiveInvalidPinError_) {
        didReceiveInvalidPinError_ = false;
        conectionState_ = 1;
        setConnectionPermissionState(3);
    } else {
        conectionState_ = 2;
        setConnectionPermissionState(2);
    }
}

// --- replies

void LGTVWSDevice::onMessage(const QString& text)
{
    const auto parsed = SSAPMessages::parseReply(text);
    if (!parsed) return;
    const SSAPMessages::Reply& reply = *parsed;
    const QString& id = reply.id;
    const QString& type = reply.type;

    if (reply.isError()) {
        if (reply.isInvalidPin()) {
            orv::platformLog(QStringLiteral("Invalid pin code!!: error"));
            didReceiveInvalidPinError_ = true;
        }
        orv::platformLog(QStringLiteral("Connect!!: error"));
        if (id == SSAPMessages::kRegisterID) {
            ORNXLog(this, QStringLiteral("registration denied with error message %1").arg(reply.error));
            // The key goes; the television's pinned certificate key stays.
            LGPairingStore::shared().removeClientKey(serviceUuid_);
            if (!connected_) {
                connecting_ = false;
                ORNXLog(this, QStringLiteral("connecting = false error %1").arg(ipAddress()));
                connected_ = false;
            }
            // Kept pending: a PIN typed again completes the same registration.
            if (registeredCB_) {
                auto callback = registeredCB_;
                callback(false);
            }
        } else if (id == SSAPMessages::kCloseID) {
            gotCloseReply(false);
        }
        return;
    }
    if (type == QLatin1String("hello") && reply.hasPayload) {
        deviceOSReleaseVersion_ = reply.osReleaseVersion;
        if (LGReceiverLatency::isOldWebOS(deviceOSReleaseVersion_)) {
            acceptableDelay_ = LGReceiverLatency::kOldWebOSAcceptableDelayNs;
            minAcceptableDelay_ = LGReceiverLatency::kOldWebOSMinAcceptableDelayNs;
        }
        if (deviceOSReleaseVersion_ != 0)
            if (const auto finder = finder_.lock();
                finder && !finder->isVersionAvailableForNativeApp(deviceOSReleaseVersion_))
                setSupportsNativePlayer(false);
        ORNXLog(this, QStringLiteral("deviceOSReleaseVersion is %1").arg(deviceOSReleaseVersion_, 0, 'f', 6));
    }
    if (type == QLatin1String("registered")) {
        ORNXLog(this, QStringLiteral("device has been registered with tv"));
        connected_ = true;
        connecting_ = false;
        // The television's key is pinned with the first successful registration.
        LGPairingStore::shared().storePairing(serviceUuid_, reply.clientKey,
                                              socket_ ? socket_->peerKeyHash() : QByteArray());
        if (auto callback = std::move(registeredCB_)) {
            registeredCB_ = nullptr;
            callback(true);
        }
        if (isCurrentDevice()) orv::NotificationCenter::defaultCenter().post(kDeviceStateNotification);
        return;
    }
    if (id == SSAPMessages::kListAppsID) gotAppList(text);
    if (id == SSAPMessages::kLaunchID) {
        gotLaunchReply(reply);
        return;
    }
    if (id == SSAPMessages::kCloseID) gotCloseReply(true);
    ORNXLog(this, QStringLiteral("the type is %1 the comID is %2").arg(type, id));
}
