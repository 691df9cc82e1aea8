#include "tvclients/firetv_dial/FireTVDevice.h"

#include <QUrl>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "platform/Check.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "platform/TaskRunner.h"
#include "tvclients/RendererRegistration.h"
#include "tvclients/TVClientRequest.h"
#include "tvclients/firetv_dial/FireTVDeviceDelegate.h"
#include "tvclients/receiverapp/WSMessageCodec.h"
#include "tvclients/receiverapp/WSServer.h"
#include "tvclients/relay/RUDDeviceDelegate.h"

namespace {
orv::TaskRunner*& testRunner()
{
    static orv::TaskRunner* runner = nullptr;
    return runner;
}

std::shared_ptr<FeatureProtocol> features()
{
    return ORNXSDKFacade::hostFeatures();
}

QString fireTVDialID()
{
    const auto f = features();
    return f ? f->FireTVDialID() : QString();
}

void setAliasFireTV(bool flag)
{
    orv::Settings::standard().setValue(FireTVDevice::kAliasFireTVKey, flag);
}
}  // namespace

void FireTVDevice::setRunnerForTesting(orv::TaskRunner* runner)
{
    testRunner() = runner;
}

FireTVDevice::FireTVDevice(std::weak_ptr<FireTVDeviceDelegate> delegate)
    : delegate_(std::move(delegate)), runner_(testRunner() ? *testRunner() : orv::MainThread::runner())
{
}

std::shared_ptr<FireTVDevice> FireTVDevice::createFromDial(
    const std::shared_ptr<ORNXRendererDevice>& dialDevice, std::weak_ptr<FireTVDeviceDelegate> delegate)
{
    std::shared_ptr<FireTVDevice> device(new FireTVDevice(std::move(delegate)));
    device->copyDescription(*dialDevice);
    device->state_.with([&](State& s) {
        s.url = dialDevice->location();
        s.dialUuid = dialDevice->uuid();
        s.appUrl = dialDevice->applicationURL();
        s.dialAppName = fireTVDialID();
    });
    return device;
}

std::shared_ptr<FireTVDevice> FireTVDevice::createFromDMR(const std::shared_ptr<ORNXRendererDevice>& renderer)
{
    std::shared_ptr<FireTVDevice> device(new FireTVDevice({}));
    device->copyDescription(*renderer);
    device->state_.with([&](State& s) {
        s.url = renderer->location();
        s.dlnaUuid = renderer->uuid();
        s.isActiveFireTVDevice = true;
    });
    return device;
}

std::shared_ptr<FireTVDevice> FireTVDevice::createFromRUD(const std::shared_ptr<ORNXRendererDevice>& player,
                                                          const QString& remoteID,
                                                          std::weak_ptr<RUDDeviceDelegate> relay)
{
    std::shared_ptr<FireTVDevice> device(new FireTVDevice({}));
    ORNXLog(
        device.get(),
        QStringLiteral("initWithRUDDevice %1").arg(ORNXRendererDevice::nullToString(player->friendlyName())));
    device->relay_ = std::move(relay);
    device->setManufacturer(QStringLiteral("FIRETV"));
    device->setModelName(QStringLiteral("Orvantide DMR App"));
    device->setFriendlyName(player->friendlyName().value_or(QString()) + QStringLiteral("local"));
    device->setUuid(player->uuid());
    device->state_.with([&](State& s) {
        s.dlnaUuid = player->uuid();
        s.isRUD = true;
        s.rudHost = player->host().value_or(QString());
    });
    const auto f = features();
    if (f && f->FIRETV_SUPPORT()) device->sendRUDDeviceConnectRequest(remoteID);
    return device;
}

void FireTVDevice::updateFireTVDialDevicePropertiesInDevice(
    const std::shared_ptr<ORNXRendererDevice>& dialDevice)
{
    const bool knowsRenderer = dlnaUuid().has_value();
    if (!knowsRenderer) copyDescription(*dialDevice);
    state_.with([&](State& s) {
        if (!knowsRenderer) s.url = dialDevice->location();
        s.dialUuid = dialDevice->uuid();
        s.appUrl = dialDevice->applicationURL();
        s.dialAppName = fireTVDialID();
    });
}

void FireTVDevice::updateFireTVDMRDevicePropertiesInDevice(
    const std::shared_ptr<ORNXRendererDevice>& renderer)
{
    state_.with([&](State& s) {
        s.url = renderer->location();
        s.dlnaUuid = renderer->uuid();
        s.isActiveFireTVDevice = true;
    });
    setIsCurrentDevice(renderer->isCurrentDevice());
    setModelURL(renderer->modelURL());
    setModelDescription(renderer->modelDescription());
    setManufacturerURL(renderer->manufacturerURL());
    setModelNumber(renderer->modelNumber());
    setLocation(renderer->location());
    setModelName(renderer->modelName());
}

void FireTVDevice::resetBackToBaseDeviceState()
{
    ORNXLog(this, QStringLiteral("resetBackToBaseDeviceState called"));
    state_.with([](State& s) {
        s.dlnaUuid.reset();
        s.isActiveFireTVDevice = false;
        s.url.reset();
    });
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    const auto current = registry ? registry->currentDevice() : nullptr;
    if (current && (current.get() == this || current->host() == host()))
        RendererRegistration::unsetCurrentDevice();
}

std::optional<QString> FireTVDevice::url() const
{
    return state_.get(&State::url);
}
std::optional<QString> FireTVDevice::appUrl() const
{
    return state_.get(&State::appUrl);
}
QString FireTVDevice::dialAppName() const
{
    return state_.get(&State::dialAppName);
}
std::optional<QString> FireTVDevice::dialUuid() const
{
    return state_.get(&State::dialUuid);
}
std::optional<QString> FireTVDevice::dlnaUuid() const
{
    return state_.get(&State::dlnaUuid);
}
bool FireTVDevice::isRUD() const
{
    return state_.get(&State::isRUD);
}
bool FireTVDevice::isActiveFireTVDevice() const
{
    return state_.get(&State::isActiveFireTVDevice);
}
void FireTVDevice::setIsActiveFireTVDevice(bool flag)
{
    state_.put(&State::isActiveFireTVDevice, flag);
}
double FireTVDevice::progress() const
{
    return state_.get(&State::progress);
}

int32_t FireTVDevice::mrType() const
{
    return dlnaUuid() ? ORNXRendererKindDLNA : ORNXRendererKindNativeApp;
}

ORNXRendererDevice::Text FireTVDevice::uuid() const
{
    const auto s = state_.snapshot();
    return s.dlnaUuid ? s.dlnaUuid : s.dialUuid;
}

ORNXRendererDevice::Text FireTVDevice::alias() const
{
    const auto s = state_.snapshot();
    if (s.isRUD) return QStringLiteral("FireTVOON");
    return s.dlnaUuid ? QStringLiteral("FireTV") : QStringLiteral("FIRETVDIAL");
}

ORNXRendererDevice::Text FireTVDevice::host() const
{
    const auto url = this->url();
    return url ? QUrl(*url).host() : kNoIPHost;
}

QVariantMap FireTVDevice::descriptionDict() const
{
    return {{QStringLiteral("url"), url().value_or(QStringLiteral("nil"))},
            {QStringLiteral("isActiveFireTVDevice"),
             isActiveFireTVDevice() ? QStringLiteral("yes") : QStringLiteral("no")},
            {QStringLiteral("super"), ORNXRendererDevice::descriptionDict()}};
}

void FireTVDevice::later(int64_t delayNs, std::function<void(FireTVDevice&)> work)
{
    runner_.postDelayed(delayNs, [weak = weakSelf(), work = std::move(work)] {
        if (const auto device = weak.lock()) work(*device);
    });
}

// --- DIAL

namespace {
// DIAL requests go to the application URL the device announced: resolved and checked, never
// to this machine (see TVClientRequest).
void sendDial(const QUrl& url, const QByteArray& method, TVClientRequest::Completion completion)
{
    TVClientRequest::send(url, method, TVClientRequest::kDefaultTimeoutNs, std::move(completion),
                          /*httpsOnly=*/false, /*refusesLocalTargets=*/true);
}
}  // namespace

std::optional<QUrl> FireTVDevice::dialURL(const char* missingLog) const
{
    const auto s = state_.snapshot();
    if (!s.appUrl || s.appUrl->isEmpty()) {
        ORNXLog(this, QString::fromLatin1(missingLog));
        return std::nullopt;
    }
    return QUrl(*s.appUrl + s.dialAppName);
}

void FireTVDevice::isFireTVAppRunningThroughDial(BoolCompletion completion)
{
    const auto url = dialURL("Error : appUrl is 'NIL' to check isFireTVAppRunningThroughDial");
    if (!url) {
        if (completion) completion(false);
        return;
    }
    sendDial(
        *url, "GET",
        [weak = weakSelf(), completion = std::move(completion)](const TVClientRequest::Outcome& outcome) {
            const auto device = weak.lock();
            const QString body = QString::fromUtf8(outcome.body);
            if (device)
                ORNXLog(device.get(),
                        QStringLiteral("isFireTVAppRunningThroughDial get result : %1").arg(body));
            if (completion) completion(outcome.isHTTPSuccess() && body.contains(QLatin1String("running")));
        });
}

void FireTVDevice::launchFireTVApp(std::function<void(bool launched, bool attempted)> completion)
{
    const auto url = dialURL("Error : appUrl is 'NIL' to launchFireTVApp");
    if (!url) {
        completion(false, false);
        return;
    }
    sendDial(*url, "GET", [weak = weakSelf(), url = *url, completion](const TVClientRequest::Outcome& got) {
        const auto device = weak.lock();
        if (!device) return;
        const QString body = QString::fromUtf8(got.body);
        ORNXLog(device.get(), QStringLiteral("launchFireTVApp get Result : %1").arg(body));
        if (!got.isHTTPSuccess() || !body.contains(QLatin1String("stopped"))) {
            completion(false, false);  // running already, or the television does not know the app
            return;
        }
        sendDial(url, "POST", [weak, completion](const TVClientRequest::Outcome& posted) {
            const auto device = weak.lock();
            if (!device) return;
            ORNXLog(device.get(),
                    QStringLiteral("launchFireTVApp Post result : %1").arg(QString::fromUtf8(posted.body)));
            if (!posted.isHTTPSuccess())
                ORNXLog(device.get(),
                        QStringLiteral("ERROR: launching the receiver app failed: %1")
                            .arg(posted.answered ? QStringLiteral("HTTP status %1").arg(posted.status)
                                                 : posted.error));
            completion(posted.isHTTPSuccess(), true);
        });
    });
}

void FireTVDevice::isFireTVAppInstalledThroughDial(BoolCompletion completion)
{
    const auto url = dialURL("Error : appUrl is 'NIL' to check isFireTVAppInstalledThroughDial");
    if (!url) {
        const bool known = dlnaUuid().has_value();
        if (known) ORNXLog(this, QStringLiteral("_dlnaUuid Exists"));
        if (completion) completion(known);
        return;
    }
    ORNXLog(this, QStringLiteral("isFireTVAppInstalledThroughDial appLaunchUrl :[%1]").arg(url->toString()));
    sendDial(
        *url, "GET",
        [weak = weakSelf(), completion = std::move(completion)](const TVClientRequest::Outcome& outcome) {
            const auto device = weak.lock();
            if (!device) return;
            const QString body = QString::fromUtf8(outcome.body);
            if (outcome.answered)
                ORNXLog(device.get(), QStringLiteral("isFireTVAppInstalledThroughDial response code :[%1]")
                                          .arg(outcome.status));
            ORNXLog(device.get(), QStringLiteral("isFireTVAppInstalledThroughDial getResult: %1").arg(body));
            bool installed = false;
            if (!outcome.answered) {
                ORNXLog(device.get(),
                        QStringLiteral("ERROR: Failed http GET request with error: %1").arg(outcome.error));
                if (const auto delegate = device->delegate_.lock()) delegate->FireTVDeviceRemoved(device);
                setAliasFireTV(false);
            } else if (outcome.status == 404 || body.contains(QLatin1String("Error 404"))) {
                device->resetBackToBaseDeviceState();
            } else if (!outcome.isHTTPSuccess() || body.trimmed().isEmpty()) {
                // Neither an error status nor an empty answer says the app is there.
                ORNXLog(device.get(),
                        QStringLiteral("FireTV receiver App not confirmed: HTTP status %1, %2 bytes")
                            .arg(outcome.status)
                            .arg(outcome.body.size()));
            } else {
                ORNXLog(device.get(), QStringLiteral("FireTV receiver App Installed"));
                installed = true;
            }
            if (completion) completion(installed);
        });
}

// --- receiver-app operations

bool FireTVDevice::isNativePlayerInstalled(BoolCompletion completion)
{
    isFireTVAppInstalledThroughDial(std::move(completion));
    return true;
}

std::optional<bool> FireTVDevice::isNativePlayerReady()
{
    if (!dlnaUuid()) return false;
    if (!runningCheckInFlight_) runningCheck();
    const bool running = lastRunning_.value_or(false);
    if (!running) setAliasFireTV(true);
    return running;
}

void FireTVDevice::runningCheck()
{
    runningCheckInFlight_ = true;
    isFireTVAppRunningThroughDial([weak = weakSelf()](bool running) {
        const auto device = weak.lock();
        if (!device) return;
        device->runningCheckInFlight_ = false;
        device->lastRunning_ = running;
        if (!running) setAliasFireTV(true);
        if (device->poll_ == 0) return;  // no readiness poll waits for it
        if (running)
            device->finishPoll(true);
        else if (device->pollTicks_ >= kReadinessTicks)
            device->finishPoll(false);
    });
}

bool FireTVDevice::launchNativePlayerIfRequired(BoolCompletion completion)
{
    launchFireTVApp([weak = weakSelf(), completion = std::move(completion)](bool launched, bool attempted) {
        const auto device = weak.lock();
        if (!device) return;
        if (!attempted) {
            if (completion) completion(device->dlnaUuid().has_value());
            return;
        }
        if (!launched) {
            if (completion) completion(false);
            return;
        }
        // A new launch replaces the poll of an earlier one, which then ends unanswered.
        const uint64_t poll = ++device->poll_ == 0 ? ++device->poll_ : device->poll_;
        device->pollTicks_ = 0;
        device->pollCompletion_ = completion;
        device->state_.put(&State::progress, 0.0);
        if (!device->dlnaUuid()) {
            ORNXLog(device.get(), QStringLiteral("Player not is ready yet, please wait...."));
            device->later(kReadinessTickNs, [poll](FireTVDevice& d) { d.readinessTick(poll); });
            return;
        }
        // The readiness check right after the launch, then the ticks.
        device->runningCheckInFlight_ = true;
        device->isFireTVAppRunningThroughDial([weak, poll](bool running) {
            const auto device = weak.lock();
            if (!device) return;
            device->runningCheckInFlight_ = false;
            device->lastRunning_ = running;
            if (poll != device->poll_) return;
            if (running) {
                device->finishPoll(true);
                return;
            }
            setAliasFireTV(true);
            ORNXLog(device.get(), QStringLiteral("Player not is ready yet, please wait...."));
            device->later(kReadinessTickNs, [poll](FireTVDevice& d) { d.readinessTick(poll); });
        });
    });
    return true;
}

void FireTVDevice::readinessTick(uint64_t poll)
{
    if (poll != poll_) return;  // finished, or replaced by a later launch
    ++pollTicks_;
    state_.put(&State::progress, double(pollTicks_) / kReadinessTicks);
    // One request at a time: a tick that finds one under way only advances the progress.
    if (dlnaUuid() && !runningCheckInFlight_) {
        runningCheck();
    } else if (pollTicks_ >= kReadinessTicks && !runningCheckInFlight_) {
        finishPoll(false);
        return;
    }
    if (poll == poll_ && pollTicks_ < kReadinessTicks)
        later(kReadinessTickNs, [poll](FireTVDevice& d) { d.readinessTick(poll); });
}

void FireTVDevice::finishPoll(bool ready)
{
    auto completion = std::move(pollCompletion_);
    pollCompletion_ = nullptr;
    poll_ = 0;
    if (completion) completion(ready);
}

bool FireTVDevice::sendAppInformationUpdate(const QVariantMap& information)
{
    auto& server = WSServer::sharedInstance();
    if (!server.connectionEstablished()) {
        ORNXLog(this, QStringLiteral("FireTVDevice :: sendAppInformationUpdate No Web Server connection!!"));
        return true;
    }
    QVariantMap update = information;
    update.insert(QStringLiteral("instruction"), QStringLiteral("UPDATE"));
    server.sendMessage(update);
    return true;
}

std::function<void()> FireTVDevice::socketServerReady() const
{
    return socketServerReady_;
}

bool FireTVDevice::startWSServer()
{
    socketServerReady_ = [weak = weakSelf()] {
        if (const auto device = weak.lock()) device->publishSenderInfo();
    };
    auto& server = WSServer::sharedInstance();
    if (server.started()) {
        auto ready = std::move(socketServerReady_);
        socketServerReady_ = nullptr;
        ready();
    }
    return true;
}

void FireTVDevice::publishSenderInfo()
{
    if (ipAddress() == kNoIPHost) {
        ORNXLog(this, QStringLiteral("FireTVDevice : Its Fling device!!!! Cannot publish websocket details"));
        return;
    }
    const QUrl base =
        ORNXEndpoints::secureEndpoint(kRendezvousURLSetting, QStringLiteral("rendezvous publish"));
    if (base.isEmpty()) return;  // not configured: nothing leaves the machine
    const auto& server = WSServer::sharedInstance();
    const auto f = features();
    const QUrl url =
        rendezvousURL(base, ipAddress(), f ? f->FireTVID() : QString(), server.ipadress(), server.port());
    ORNXLog(this, QStringLiteral("FireTVDevice : publish url : %1").arg(url.toString(QUrl::FullyEncoded)));
    TVClientRequest::send(
        url, "GET", TVClientRequest::kDefaultTimeoutNs,
        [weak = weakSelf()](const TVClientRequest::Outcome& outcome) {
            const auto device = weak.lock();
            if (!device) return;
            const QString body = QString::fromUtf8(outcome.body);
            ORNXLog(device.get(), QStringLiteral("FireTVDevice : publishSenderInfo  result %1 ").arg(body));
            if (!body.contains(QLatin1String("OK")))
                ORNXLog(device.get(),
                        QStringLiteral("FireTVDevice : No Internet!!!! Cannot publish websocket details"));
        },
        /*httpsOnly=*/true);
}

QUrl FireTVDevice::rendezvousURL(const QUrl& base, const QString& deviceAddress, const QString& appID,
                                 const QString& serverAddress, int port)
{
    // Joined, not filled in with arg(): an encoded value holds "%3D" and the like.
    const auto enc = [](const QString& value) { return QUrl::toPercentEncoding(value); };
    const QByteArray text = base.toEncoded() +
                            "/write?uuid=" + enc(deviceAddress + QLatin1Char('_') + appID) +
                            "&ip=" + enc(serverAddress) + "&port=" + QByteArray::number(port);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

bool FireTVDevice::playMedia(const QString& url, const std::optional<QString>&)
{
    if (!runner_.isCurrent()) {
        runner_.post([weak = weakSelf(), url] {
            if (const auto device = weak.lock()) device->playMedia(url, std::nullopt);
        });
        return true;
    }
    ORNXLog(this, QStringLiteral("playMedia with url %1").arg(url));
    auto& server = WSServer::sharedInstance();
    if (server.started()) {
        server.sendMessage(
            {{QStringLiteral("command"), QStringLiteral("PLAY")}, {QStringLiteral("uri"), url}});
        return true;
    }
    ORNXLog(this, QStringLiteral(
                      "WSserver not started Retry after half second to see whether wsserver has started"));
    later(kServerRetryNs, [url](FireTVDevice& d) { d.playMedia(url, std::nullopt); });
    return true;
}

void FireTVDevice::sendRUDDeviceConnectRequest(const QString& remoteID)
{
    if (!runner_.isCurrent()) {
        runner_.post([weak = weakSelf(), remoteID] {
            if (const auto device = weak.lock()) device->sendRUDDeviceConnectRequest(remoteID);
        });
        return;
    }
    auto& server = WSServer::sharedInstance();
    if (!server.started()) {
        ORNXLog(this,
                QStringLiteral(
                    "WSserver not started Retry after half second to see whether wsserver has started"));
        later(kServerRetryNs, [remoteID](FireTVDevice& d) { d.sendRUDDeviceConnectRequest(remoteID); });
        return;
    }
    const auto content = WSMessageCodec::toJSon({{QStringLiteral("ip"), server.ipadress()},
                                                 {QStringLiteral("port"), QString::number(server.port())}});
    if (!content) return;
    const QVariantMap message{{QStringLiteral("action"), QStringLiteral("send")},
                              {QStringLiteral("peer"), remoteID},
                              {QStringLiteral("content"), *content},
                              {QStringLiteral("contenttype"), QStringLiteral("CONNECTSOCKET")},
                              {QStringLiteral("sequencenumber"), 0}};
    if (const auto relay = relay_.lock()) relay->sendMesageDict(message);
    ORNXLog(this, QStringLiteral("sending FTV RUD connect req"));
}

// --- WSReceiverAppDevice

void FireTVDevice::processMessage(const QVariantMap& message)
{
    if (message.value(QStringLiteral("msg")).toString() != QLatin1String("connected")) return;
    ORNXLog(this, QStringLiteral("firetv device connected via websocket"));
    setIsActive(true);
    state_.put(&State::isActiveFireTVDevice, true);
    RendererRegistration::addMediaRenderer(self());
}

bool FireTVDevice::acceptsPeerAddress(const QString& address) const
{
    if (address.isEmpty()) return false;
    const auto s = state_.snapshot();
    return address == host() || (s.isRUD && address == s.rudHost);
}
