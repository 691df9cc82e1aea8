#include "tvclients/roku/RokuDevice.h"

#include <QTcpSocket>
#include <QUrl>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "platform/Check.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "platform/TaskRunner.h"
#include "tvclients/TVClientRequest.h"
#include "tvclients/roku/RokuDeviceDelegate.h"
#include "tvclients/roku/RokuECP.h"

namespace {
QString rokuAppID()
{
    const auto features = ORNXSDKFacade::hostFeatures();
    return features ? features->rokuAppID() : QString();
}

void deleteSocket(QTcpSocket* socket)
{
    if (!socket) return;
    socket->disconnect();
    socket->abort();
    socket->deleteLater();  // may be inside one of its own signals
}
}  // namespace

std::shared_ptr<RokuDevice> RokuDevice::create(const std::shared_ptr<ORNXRendererDevice>& source,
                                               std::weak_ptr<RokuDeviceDelegate> delegate, bool fromRelay)
{
    return create(source, std::move(delegate), fromRelay, orv::MainThread::runner());
}

std::shared_ptr<RokuDevice> RokuDevice::create(const std::shared_ptr<ORNXRendererDevice>& source,
                                               std::weak_ptr<RokuDeviceDelegate> delegate, bool fromRelay,
                                               orv::TaskRunner& runner)
{
    std::shared_ptr<RokuDevice> device(new RokuDevice(std::move(delegate), runner));
    device->setHost(source->host());
    const auto location = source->location();
    device->url_ = location && !location->isEmpty()
                       ? *location
                       : QStringLiteral("http://%1:%2/")
                             .arg(source->host().value_or(QString()), QString::number(RokuECP::kECPPort));
    device->setAlias(fromRelay ? QStringLiteral("ROKU_Manual") : QStringLiteral("ROKU"));
    device->copyDescription(*source);
    const auto uuid = source->uuid();
    device->setUuid(uuid ? uuid
                         : QStringLiteral("%1:%2").arg(device->host().value_or(QString()), rokuAppID()));
    return device;
}

RokuDevice::RokuDevice(std::weak_ptr<RokuDeviceDelegate> delegate, orv::TaskRunner& runner)
    : delegate_(std::move(delegate)), runner_(runner), socket_(nullptr, &deleteSocket)
{
}

RokuDevice::~RokuDevice() = default;

QString RokuDevice::ipAddress() const
{
    return QUrl(url_).host();
}

std::optional<QString> RokuDevice::appID() const
{
    ORNX_DCHECK_ON(runner_);
    return appID_;
}

int32_t RokuDevice::flatlineCounter() const
{
    ORNX_DCHECK_ON(runner_);
    return flatlineCounter_;
}

void RokuDevice::later(int64_t delayNs, std::function<void(RokuDevice&)> work)
{
    runner_.postDelayed(delayNs, [weak = weakSelf(), work = std::move(work)] {
        if (const auto device = weak.lock()) work(*device);
    });
}

// --- ECP

void RokuDevice::fetchOrvantAppID()
{
    ORNX_DCHECK_ON(runner_);
    if (!uuid() || !host() || url_.isEmpty()) {
        ORNXLog(this, QStringLiteral("RKF : No self.uuid && self.host && self.url"));
        return;
    }
    checkWhetherDeviceIsActive([weak = weakSelf()](bool isActive) {
        const auto device = weak.lock();
        if (!device) return;
        if (const auto delegate = device->delegate()) delegate->rokuDeviceDetected(device, isActive);
    });
}

void RokuDevice::checkWhetherDeviceIsActive(std::function<void(bool)> done)
{
    ORNX_DCHECK_ON(runner_);
    ORNXLog(this, QStringLiteral("RKF : Checking whether user already has Receiver app....."));
    TVClientRequest::send(
        RokuECP::channelListURL(url_), "GET", kChannelListTimeoutNs,
        [weak = weakSelf(), done = std::move(done)](const TVClientRequest::Outcome& outcome) {
            const auto device = weak.lock();
            if (!device) return;
            device->isActiveRokuDevice_ = false;
            device->isReachable_ = false;
            if (outcome.answered) {
                device->isReachable_ = true;
                device->appID_ = RokuECP::appIDFromChannelList(outcome.body, rokuAppID());
                device->isActiveRokuDevice_ = device->appID_.has_value();
                if (device->isActiveRokuDevice_) {
                    device->flatlineCounter_ = 0;
                    device->startHeartbeat();
                }
            }
            if (!device->isActiveRokuDevice_)
                ORNXLog(device.get(), QStringLiteral("RKF : Roku doesn't have Receiver app installed"));
            if (done) done(device->isActiveRokuDevice_);
        });
}

void RokuDevice::startHeartbeat()
{
    ORNX_DCHECK_ON(runner_);
    // One cycle per device: a second one would share the count of failed beats.
    if (heartbeatRunning_ || lost_) return;
    heartbeatRunning_ = true;
    heartBeat();
}

void RokuDevice::heartBeat()
{
    TVClientRequest::send(
        RokuECP::channelListURL(url_), "GET", kChannelListTimeoutNs,
        [weak = weakSelf()](const TVClientRequest::Outcome& outcome) {
            const auto device = weak.lock();
            if (!device) return;
            auto& self = *device;
            if (outcome.answered) {
                if (self.flatlineCounter_ > 0)
                    ORNXLog(&self, QStringLiteral("We have a pulse.. The patient is not dead"));
                self.flatlineCounter_ = 0;
                const auto appID = RokuECP::appIDFromChannelList(outcome.body, rokuAppID());
                if (appID) self.appID_ = appID;
                const bool found = appID.has_value();
                if (found != self.isActiveRokuDevice_) {
                    self.isActiveRokuDevice_ = found;
                    if (const auto delegate = self.delegate()) delegate->rokuDeviceDetected(device, found);
                }
                self.later(kHeartbeatIntervalNs, [](RokuDevice& d) { d.heartBeat(); });
                return;
            }
            ++self.flatlineCounter_;
            if (self.flatlineCounter_ <= kMaxRetriedHeartbeats) {
                ORNXLog(&self,
                        QStringLiteral("We have a flatline!!! Applying shock, stand clear of the patient"));
                self.later(kHeartbeatRetryNs, [](RokuDevice& d) { d.heartBeat(); });
                return;
            }
            ORNXLog(&self,
                    QStringLiteral(
                        "No heartbeat detected. I believe the patient has died and is ready for burrial"));
            self.heartbeatRunning_ = false;
            self.lost_ = true;
            if (const auto delegate = self.delegate()) delegate->rokuDeviceDidBecomeLost(device);
        });
}

void RokuDevice::addChannel(const QString& channelID)
{
    ORNX_DCHECK_ON(runner_);
    const QUrl url = RokuECP::installURL(ipAddress(), channelID);
    ORNXLog(this, QStringLiteral("RKF : Install String for Roku : %1").arg(url.toString(QUrl::FullyEncoded)));
    TVClientRequest::send(
        url, "POST", TVClientRequest::kDefaultTimeoutNs,
        [weak = weakSelf()](const TVClientRequest::Outcome& outcome) {
            const auto device = weak.lock();
            if (!device) return;
            ORNXLog(device.get(), QStringLiteral("RKF : Response: %1").arg(QString::fromUtf8(outcome.body)));
            if (!outcome.answered) {
                ORNXLog(device.get(),
                        QStringLiteral("RKF : Error installing app on Roku : %1").arg(outcome.error));
                return;
            }
            if (!outcome.isHTTPSuccess()) {
                ORNXLog(device.get(), QStringLiteral("RKF : Error installing app on Roku : HTTP status %1")
                                          .arg(outcome.status));
                return;
            }
            device->later(kFirstInstallCheckNs, [](RokuDevice& d) { d.installCheck(kMaxInstallChecks); });
        });
}

void RokuDevice::installCheck(int checksLeft)
{
    if (lost_) return;  // the player is gone; nothing will be installed on it now
    checkWhetherDeviceIsActive([weak = weakSelf(), checksLeft](bool isActive) {
        const auto device = weak.lock();
        if (!device) return;
        if (isActive) {
            ORNXLog(device.get(), QStringLiteral("RKF : User installed Roku app"));
            if (const auto delegate = device->delegate()) delegate->rokuDeviceDidBecomeActive(device);
            return;
        }
        if (checksLeft <= 1) {
            ORNXLog(device.get(),
                    QStringLiteral("RKF : The receiver app was not installed; stopped checking"));
            return;
        }
        device->later(kInstallCheckIntervalNs,
                      [checksLeft](RokuDevice& d) { d.installCheck(checksLeft - 1); });
    });
}

bool RokuDevice::playMedia(const QString& url, const std::optional<QString>& contentType)
{
    runner_.post([weak = weakSelf(), url, contentType] {
        const auto device = weak.lock();
        if (!device) return;
        // Without the receiver channel there is nothing to launch: a launch with an empty
        // app id only makes the player answer an error.
        if (!device->appID_ || device->appID_->isEmpty())
            return device->launchFailed(QStringLiteral("the receiver channel is not installed"));
        const auto target = RokuECP::launchTarget(url, contentType);
        device->hlsWrapper_ = target.hlsWrapper;  // the previous playback's wrapped URLs end here
        const QUrl launch = RokuECP::launchURL(device->url_, *device->appID_, target);
        ORNXLog(device.get(),
                QStringLiteral("RKF : Launch String for Roku : %1").arg(launch.toString(QUrl::FullyEncoded)));
        TVClientRequest::send(
            launch, "POST", TVClientRequest::kDefaultTimeoutNs,
            [weak](const TVClientRequest::Outcome& outcome) {
                const auto device = weak.lock();
                if (!device) return;
                ORNXLog(device.get(),
                        QStringLiteral("RKF : Response: %1").arg(QString::fromUtf8(outcome.body)));
                if (!outcome.answered) return device->launchFailed(outcome.error);
                if (!outcome.isHTTPSuccess())
                    return device->launchFailed(QStringLiteral("HTTP status %1").arg(outcome.status));
                device->initiateCommunicationChannel();
            });
    });
    return true;
}

void RokuDevice::launchFailed(const QString& reason)
{
    ORNXLog(this, QStringLiteral("RKF : Error launching app on Roku : %1").arg(reason));
    hlsWrapper_.reset();
    // The playback ends as a failed one: stopped for the published state, and the host hears
    // of the failure as it does of any other playback's.
    postProgress({{QStringLiteral("status"), QStringLiteral("error")}});
    orv::MainThread::post([] {
        if (const auto host = ORNXSDKFacade::hostDelegate())
            host->playbackFailedWithError(kLaunchFailedError);
    });
}

bool RokuDevice::isNativePlayerInstalled(BoolCompletion completion)
{
    runner_.post([weak = weakSelf(), completion = std::move(completion)] {
        if (const auto device = weak.lock())
            device->checkWhetherDeviceIsActive([completion](bool isActive) {
                if (completion) completion(isActive);
            });
    });
    return true;
}

// --- command link

bool RokuDevice::pauseMedia()
{
    sendMessage(QStringLiteral("action/pause"));
    return true;
}

bool RokuDevice::resumeMedia()
{
    sendMessage(QStringLiteral("action/resume"));
    return true;
}

bool RokuDevice::stopMedia()
{
    sendMessage(QStringLiteral("action/stop"));
    runner_.post([weak = weakSelf()] {
        if (const auto device = weak.lock()) device->hlsWrapper_.reset();
    });
    return true;
}

bool RokuDevice::seekMedia(uint64_t positionSeconds)
{
    sendMessage(QStringLiteral("action/seek %1").arg(positionSeconds));
    return true;
}

bool RokuDevice::getPosition()
{
    ORNXLog(this,
            QStringLiteral("RKF : ------------------- requesting position from Roku -------------------"));
    sendMessage(QStringLiteral("GET position"));
    return true;
}

bool RokuDevice::sendAppInformationUpdate(const QVariantMap& information)
{
    const QString command = QStringLiteral("action/appupdate %1 %2")
                                .arg(information.value(QStringLiteral("deviceType")).toString(),
                                     information.value(QStringLiteral("orientation")).toString());
    ORNXLog(this, QStringLiteral("RokuDevice :: sendAppInformationUpdate : %1").arg(command));
    sendMessage(command);
    return true;
}

void RokuDevice::sendMessage(const QString& command)
{
    if (!runner_.isCurrent()) {
        runner_.post([weak = weakSelf(), command] {
            if (const auto device = weak.lock()) device->sendMessage(command);
        });
        return;
    }
    isMessageSent_ = false;
    pendingCommand_ = command;  // replaces a command that has not gone out yet
    if (isCommunicationChannelActive())
        runPendingCommand();
    else
        initiateCommunicationChannel();
}

void RokuDevice::runPendingCommand()
{
    if (!pendingCommand_ || !socket_) return;
    const QString command = std::move(*pendingCommand_);
    pendingCommand_.reset();
    ORNXLog(this, QStringLiteral("RKF : theMessage : %1").arg(command));
    socket_->write(command.toUtf8());
    isMessageSent_ = true;
}

bool RokuDevice::isCommunicationChannelActive() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void RokuDevice::initiateCommunicationChannel()
{
    ORNX_DCHECK_ON(runner_);
    if (socket_) return;  // connecting or connected
    socket_.reset(new QTcpSocket());
    QTcpSocket* socket = socket_.get();
    const uint64_t generation = ++socketGeneration_;
    QObject::connect(socket, &QTcpSocket::connected, socket, [this, socket] { onConnected(socket); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadyRead(socket); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [this, socket](QAbstractSocket::SocketError) { onDropped(socket); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { onDropped(socket); });
    reader_ = RokuStatusLineReader();
    socket->connectToHost(ipAddress(), quint16(kCommandPort));
    later(kConnectTimeoutNs, [generation](RokuDevice& d) {
        if (d.socket_ && d.socketGeneration_ == generation &&
            d.socket_->state() != QAbstractSocket::ConnectedState) {
            ORNXLog(&d, QStringLiteral("RKF : Failed to create socket with Roku : %1")
                            .arg(QStringLiteral("connect timed out")));
            d.onDropped(d.socket_.get());
        }
    });
    later(kReconnectCheckNs, [](RokuDevice& d) {
        if (!d.isCommunicationChannelActive()) d.initiateCommunicationChannel();
    });
}

void RokuDevice::onConnected(QTcpSocket* socket)
{
    if (socket != socket_.get()) return;
    ORNXLog(
        this,
        QStringLiteral("RKF : IS CONNECTED TO %1:%2 -> 1").arg(ipAddress(), QString::number(kCommandPort)));
    flatlineCounter_ = 0;
    if (pendingCommand_) {
        ORNXLog(this, QStringLiteral("RKF : Execute connectionBlock"));
        runPendingCommand();
        return;
    }
    if (isMessageSent_) ORNXLog(this, QStringLiteral("RKF : Message already sent reset connectionBlock"));
    auto& defaults = orv::Settings::standard();
    if (defaults.value(QStringLiteral("deviceType")).isValid() &&
        defaults.value(QStringLiteral("orientation")).isValid())
        sendAppInformationUpdate(
            {{QStringLiteral("deviceType"), defaults.stringValue(QStringLiteral("deviceType"))},
             {QStringLiteral("orientation"), defaults.stringValue(QStringLiteral("orientation"))}});
    later(kPositionRequestDelayNs, [](RokuDevice& d) { d.getPosition(); });
}

void RokuDevice::onReadyRead(QTcpSocket* socket)
{
    if (socket != socket_.get()) return;
    flatlineCounter_ = 0;
    for (const auto& info : reader_.feed(socket->readAll())) postProgress(info);
}

void RokuDevice::onDropped(QTcpSocket* socket)
{
    if (!socket || socket != socket_.get()) return;  // one report per link
    ORNXLog(this, QStringLiteral("RKF : SOCKET TIMED OUT: %1")
                      .arg(QStringLiteral("%1:%2").arg(ipAddress(), QString::number(kCommandPort))));
    ORNXLog(this, QStringLiteral("RKF : SOCKET TIMED OUT Err : %1").arg(socket->errorString()));
    socket_.reset();  // the next command opens a new link
    postProgress({{QStringLiteral("status"), QStringLiteral("stopped")}});
}

void RokuDevice::postProgress(const QVariantMap& info)
{
    orv::Notification notification;
    notification.name = kProgressNotification;
    notification.object = shared_from_this();
    notification.sender = this;
    notification.userInfo = info;
    orv::NotificationCenter::defaultCenter().post(notification);
}
