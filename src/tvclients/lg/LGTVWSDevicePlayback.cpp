// LGTVWSDevice: playing through the running receiver app (LOAD, PLAY and the other
// instructions over WSServer, status reports, heartbeat, latency, the relay connect request).
#include <QJsonDocument>
#include <QUrl>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "platform/TaskRunner.h"
#include "tvclients/lg/LGTVWSDevice.h"
#include "tvclients/receiverapp/WSServer.h"
#include "tvclients/relay/RUDDeviceDelegate.h"

namespace {
const QString kInstruction = QStringLiteral("instruction");
const QString kWSServerStarted = QStringLiteral("WSServerStarted");

QVariantMap instruction(const QString& name)
{
    return {{kInstruction, name}};
}

void postOnCenter(const QString& name, const std::shared_ptr<LGTVWSDevice>& device,
                  const QVariantMap& userInfo = {})
{
    orv::NotificationCenter::defaultCenter().post(orv::Notification{name, device, device.get(), userInfo});
}
}  // namespace

bool LGTVWSDevice::playMedia(const QString& url, const std::optional<QString>& contentType)
{
    playMediaAgain(url, contentType, 0);
    return true;
}

void LGTVWSDevice::playMediaAgain(const QString& url, const std::optional<QString>& contentType, int attempt)
{
    ORNX_DCHECK_ON(runner_);
    if (conectionState_ != 0 || installationState_ != 0) return;
    pStringUrl_ = url;
    pType_ = contentType;
    ORNXLog(this, QStringLiteral("playMedia %1").arg(url));
    if (isRUD_) {
        sendHeartBeat();
        playMediaOnReceiverApp(url, contentType, attempt);
        return;
    }
    // Every play starts the receiver app afresh; its "init" then loads the URL.
    load_ = attempt;  // how many LOADs this play has cost so far
    closeAppWithCompletion([weak = weakSelf()](bool success) {
        const auto device = weak.lock();
        if (!device) return;
        ORNXLog(device.get(), QStringLiteral("closeAppWithCompletion to play media result = %1")
                                  .arg(success ? QStringLiteral("success") : QStringLiteral("fail")));
        device->sessionId_.reset();
        device->launchAppWithCompletion([](bool) {});
    });
}

void LGTVWSDevice::playMediaOnReceiverApp(const std::optional<QString>& url,
                                          const std::optional<QString>& contentType)
{
    playMediaOnReceiverApp(url, contentType, int(load_));
}

void LGTVWSDevice::playMediaOnReceiverApp(const std::optional<QString>& url,
                                          const std::optional<QString>& contentType, int attempt)
{
    if (attempt >= kMaxLoadAttempts) {
        ORNXLog(this,
                QStringLiteral("ERROR: the LG receiver app did not become ready after %1 LOADs; giving up")
                    .arg(attempt));
        shouldPlayOnReady_ = false;
        return;
    }
    auto& server = WSServer::sharedInstance();
    if (launchState_ == 0 || !server.connectionEstablished()) {
        if (!isRUD_) {
            playMediaAgain(url.value_or(QString()), contentType, attempt + 1);
            return;
        }
        // Behind the relay there is nothing to relaunch: wait for the app as for "ready".
        ORNXLog(this, QStringLiteral("the LG receiver app behind the relay is not connected yet"));
    } else {
        ORNXLog(
            this,
            QStringLiteral("playMediaOnReceiverApp mediaURL %1").arg(url.value_or(QStringLiteral("nil"))));
        auto& defaults = orv::Settings::standard();
        const qint64 scenario = defaults.integerValue(WSServer::kABTestScenarioKey);
        const QString deviceType = defaults.stringValue(WSServer::kDeviceTypeKey);
        const QString orientation = defaults.stringValue(WSServer::kOrientationKey);
        ORNXLog(this, QStringLiteral("deviceType %1 orientation %2 ABTestScenario %3")
                          .arg(deviceType, orientation, QString::number(scenario)));
        QVariantMap information{{WSServer::kABTestScenarioKey, scenario}};
        if (defaults.value(WSServer::kDeviceTypeKey).isValid())
            information.insert(WSServer::kDeviceTypeKey, deviceType);
        if (defaults.value(WSServer::kOrientationKey).isValid())
            information.insert(WSServer::kOrientationKey, orientation);
        sendAppInformationUpdate(information);

        ORNXLog(this, QStringLiteral("Sending LOAD commands"));
        std::optional<QString> loadURL = url;
        QString type;
        if (!url || url->contains(QLatin1String("mirror"))) {
            if (doesSupportCMAF()) {
                QUrl spiegel(ORNXSDKFacade::serverURL());
                spiegel.setPath(
                    spiegel.path() +
                    (spiegel.path().endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                    QStringLiteral("spiegel"));
                loadURL = spiegel.toString();
                type = QStringLiteral("video/mp4");
            } else {
                type = QStringLiteral("TS");
            }
        } else {
            type = QStringLiteral("file");
        }
        if (!loadURL || loadURL->isEmpty()) {
            ORNXLog(this, QStringLiteral("ERROR: Unable to play! Either MediaURL or contentType was nil!!!"));
            return;
        }
        QVariantMap load = instruction(QStringLiteral("LOAD"));
        load.insert(QStringLiteral("url"), *loadURL);
        load.insert(QStringLiteral("type"), type);
        server.sendMessage(load);
    }
    shouldPlayOnReady_ = true;
    const uint64_t generation = ++playGeneration_;
    later(kLoadRetryNs, [generation, url, contentType, attempt](LGTVWSDevice& d) {
        if (d.shouldPlayOnReady_ && d.playGeneration_ == generation)
            d.playMediaOnReceiverApp(url, contentType, attempt + 1);
    });
}

void LGTVWSDevice::play()
{
    totalBufferCount_ = 0;
    gotFirstSegment_ = false;
    auto& server = WSServer::sharedInstance();
    if (!server.connectionEstablished()) return;
    lastStalledTime_ = lastDelayModificationTime_ = orv::nowNs();
    if (!server.sendMessage(instruction(QStringLiteral("PLAY")))) return;
    if (doesSupportCMAF()) {
        ORNXLog(this, QStringLiteral("waiting for first segment for nodata"));
        const uint64_t generation = ++playGeneration_;
        later(kFirstSegmentNs, [generation](LGTVWSDevice& d) {
            if (d.playGeneration_ == generation && !d.gotFirstSegment_)
                postOnCenter(ORNXLGTVNoDataRestartMirroring, d.self());
        });
    }
    observeServerStarts();
}

void LGTVWSDevice::observeServerStarts()
{
    if (observingServer_) return;  // one subscription, however many plays
    observingServer_ = true;
    orv::NotificationCenter::defaultCenter().addObserver(this, kWSServerStarted,
                                                         [weak = weakSelf()](const orv::Notification&) {
                                                             if (const auto device = weak.lock())
                                                                 device->sendWebSocketDetailViaAppLaunch();
                                                         });
}

bool LGTVWSDevice::pauseMedia()
{
    WSServer::sharedInstance().sendMessage(
        instruction(playbackState_ == 4 ? QStringLiteral("PLAY") : QStringLiteral("PAUSE")));
    return true;
}

bool LGTVWSDevice::seekMedia(uint64_t positionSeconds)
{
    QVariantMap seek = instruction(QStringLiteral("SEEK"));
    seek.insert(QStringLiteral("position"), qulonglong(positionSeconds));
    WSServer::sharedInstance().sendMessage(seek);
    return true;
}

bool LGTVWSDevice::stopMedia()
{
    ORNXLog(this, QStringLiteral("stopMedia"));
    WSServer::sharedInstance().sendMessage(instruction(QStringLiteral("STOP")));
    return true;
}

bool LGTVWSDevice::sendAppInformationUpdate(const QVariantMap& information)
{
    auto& server = WSServer::sharedInstance();
    if (!server.connectionEstablished()) return true;
    QVariantMap update = information;
    update.insert(kInstruction, QStringLiteral("UPDATE"));
    server.sendMessage(update);
    return true;
}

void LGTVWSDevice::postProgress(const QVariantMap& message)
{
    postOnCenter(ORNXLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia, self(), message);
}

void LGTVWSDevice::processMessage(const QVariantMap& m)
{
    ORNX_DCHECK_ON(runner_);
    const int64_t now = orv::nowNs();
    lastHearingTime_ = now;
    const QString msg = m.value(QStringLiteral("msg")).toString();
    const QString status = m.value(QStringLiteral("status")).toString();
    auto& server = WSServer::sharedInstance();
    if (msg == QLatin1String("sendHeartBeat")) {
        connectedWithReceiverApp_ = true;
        server.sendText(QStringLiteral("heartbeat"));
    }
    if (m.contains(QStringLiteral("sessionId")) && !sessionId_) {
        sessionId_ = m.value(QStringLiteral("sessionId")).toString();
        ORNXLog(this, QStringLiteral("got new sessionId %1").arg(*sessionId_));
    }
    const int previous = playbackState_;
    if (status == QLatin1String("ready")) {
        playbackState_ = 1;
        if (shouldPlayOnReady_) {
            shouldPlayOnReady_ = false;
            ++playGeneration_;  // the LOAD was answered: no more resends
            play();
        }
    } else if (status == QLatin1String("playing")) {
        playbackState_ = 2;
    } else if (status == QLatin1String("paused")) {
        playbackState_ = 4;
    } else if (status == QLatin1String("stopped")) {
        playbackState_ = 6;
    } else if (status == QLatin1String("buffering")) {
        applyBuffering();
    } else if (status == QLatin1String("finished")) {
        playbackState_ = 5;
    } else if (status == QLatin1String("error")) {
        playbackState_ = 7;
    } else if (status == QLatin1String("none")) {
        playbackState_ = 0;
        connectedWithReceiverApp_ = true;
        if (msg == QLatin1String("init") && !isRUD_) {
            ORNXLog(this, QStringLiteral("launchAppWithCompletion wsServer.connectionEstablished"));
            sendHeartBeat();
            playMediaOnReceiverApp(pStringUrl_, pType_);
        }
    }
    postProgress(m);
    if (playbackState_ != previous && playbackState_ == 6) {
        closeAppWithCompletion([weak = weakSelf()](bool success) {
            const auto device = weak.lock();
            if (!device) return;
            ORNXLog(device.get(),
                    QStringLiteral("closeAppWithCompletion due to changed self.playbackState result = %1")
                        .arg(success ? QStringLiteral("success") : QStringLiteral("fail")));
            if (success) {
                device->sessionId_.reset();
                device->curLaunchSessionId_.reset();
            }
        });
    }
    if (playbackState_ != previous) ORNXLog(this, QStringLiteral("changed to state %1").arg(status));
    if (msg == QLatin1String("Got initial segment")) gotFirstSegment_ = true;
    const double position = m.value(QStringLiteral("position")).toDouble();
    const double bufferEnd = m.value(QStringLiteral("buffer")).toDouble();
    if (position != 0) {
        lastKnownPosition_ = uint64_t(std::max(0.0, position) * 1e9);
        lastPositionUpdateTime_ = now;
    }
    if (position != 0 && bufferEnd != 0) {
        // Signed: a buffer end behind the position is an empty buffer, not an enormous one.
        buffer_ = int64_t((bufferEnd - position) * 1e9);
        totalBuffer_ = int64_t(bufferEnd * 1e9);
    }
}

void LGTVWSDevice::applyBuffering()
{
    if (playbackState_ == 3) return;
    playbackState_ = 3;
    ORNXLog(this, QStringLiteral("minAcceptableDelay %1 acceptableDelay %2")
                      .arg(minAcceptableDelay_ / 1e9)
                      .arg(acceptableDelay_ / 1e9));
    LGReceiverLatency::Delays delays{acceptableDelay_, minAcceptableDelay_, totalBufferCount_,
                                     lastStalledTime_, lastDelayModificationTime_};
    if (!LGReceiverLatency::applyStall(delays, orv::nowNs(), doesSupportCMAF())) return;
    acceptableDelay_ = delays.acceptableDelayNs;
    minAcceptableDelay_ = delays.minAcceptableDelayNs;
    totalBufferCount_ = delays.totalBufferCount;
    lastStalledTime_ = delays.lastStalledTimeNs;
    lastDelayModificationTime_ = delays.lastDelayModificationTimeNs;
}

bool LGTVWSDevice::isAlive() const
{
    return LGReceiverLatency::isAlive(orv::nowNs(), lastHearingTime_, secondsBetweenHeartBeat_,
                                      deviceOSReleaseVersion_);
}

void LGTVWSDevice::sendHeartBeat()
{
    // A new chain replaces the one that runs: one beat per period, never two.
    heartbeatTick(++heartbeat_);
}

void LGTVWSDevice::heartbeatTick(uint64_t chain)
{
    if (heartbeat_ != chain) return;
    auto& server = WSServer::sharedInstance();
    const bool alive = isAlive();
    connectedWithReceiverApp_ = alive && server.connectionEstablished() && launchState_ == 1;
    if (connectedWithReceiverApp_) {
        server.sendText(QStringLiteral("heartbeat"));
        later(secondsBetweenHeartBeat_ * 1'000'000'000, [chain](LGTVWSDevice& d) { d.heartbeatTick(chain); });
        return;
    }
    if (sendNewWebSocketDetail_) {
        ORNXLog(this, QStringLiteral("wait for sending new ws detail"));
        return;
    }
    ORNXLog(this, QStringLiteral(
                      "Can't send heart beat because receiverApp status is %1 and wsserrver status is %2")
                      .arg(alive ? QStringLiteral("alive") : QStringLiteral("dead"),
                           server.connectionEstablished() ? QStringLiteral("connected")
                                                          : QStringLiteral("disconnected")));
    if (playbackState_ == 4 || playbackState_ == 2 || playbackState_ == 3) {
        playbackState_ = 6;
        postProgress({{QStringLiteral("status"), QStringLiteral("stopped")}});
        closeAppWithCompletion([weak = weakSelf()](bool success) {
            const auto device = weak.lock();
            if (!device) return;
            ORNXLog(device.get(),
                    QStringLiteral("closeAppWithCompletion because of missing heartbeat result = %1")
                        .arg(success ? QStringLiteral("success") : QStringLiteral("fail")));
            device->sessionId_.reset();
        });
    }
}

std::optional<uint64_t> LGTVWSDevice::durationToSkipFrameInNanoSec(uint64_t startPlaybackTimeNs,
                                                                   uint64_t accumulatedSkippedFrameTimeNs,
                                                                   uint32_t fps, uint32_t maxKeyFrameInterval)
{
    if (!doesSupportCMAF()) return 0;
    return durationToSkipFrameInNanoSecForCMAFStream(startPlaybackTimeNs, accumulatedSkippedFrameTimeNs, fps,
                                                     maxKeyFrameInterval);
}

uint64_t LGTVWSDevice::durationToSkipFrameInNanoSecForCMAFStream(uint64_t startPlaybackTimeNs,
                                                                 uint64_t accumulatedSkippedFrameTimeNs,
                                                                 uint32_t fps,
                                                                 uint32_t maxKeyFrameInterval) const
{
    LGReceiverLatency::SkipInput input;
    input.lastPositionUpdateTimeNs = lastPositionUpdateTime_;
    input.lastKnownPositionNs = lastKnownPosition_;
    input.bufferNs = buffer_;
    input.acceptableDelayNs = acceptableDelay_;
    input.startPlaybackTimeNs = startPlaybackTimeNs;
    input.accumulatedSkippedFrameTimeNs = accumulatedSkippedFrameTimeNs;
    input.fps = fps;
    input.maxKeyFrameInterval = maxKeyFrameInterval;
    return LGReceiverLatency::cmafSkipBudget(input);
}

void LGTVWSDevice::setPlaybackAccelerationMarginSec(double seconds)
{
    ORNXLog(this, QStringLiteral("Set LG Native acceleration margin to %1").arg(seconds, 0, 'f', 2));
    const uint64_t delay = uint64_t(std::max(0.0, seconds) * 1e9);
    acceptableDelay_ = delay;
    minAcceptableDelay_ = delay / 2;
}

void LGTVWSDevice::updateMinAccepableDelay()
{
    LGReceiverLatency::Delays delays{acceptableDelay_, minAcceptableDelay_, totalBufferCount_,
                                     lastStalledTime_, lastDelayModificationTime_};
    const uint64_t old = delays.acceptableDelayNs;
    if (!LGReceiverLatency::relax(delays, orv::nowNs())) return;
    acceptableDelay_ = delays.acceptableDelayNs;
    lastDelayModificationTime_ = delays.lastDelayModificationTimeNs;
    ORNXLog(this, QStringLiteral("old acceptableDelay = %1, new acceptableDelay = %2")
                      .arg(old / 1e9)
                      .arg(acceptableDelay_ / 1e9));
}

void LGTVWSDevice::sendWebSocketDetailViaAppLaunch()
{
    ORNXLog(this, QStringLiteral("LGTVWSDevice sendWebSocketDetailViaAppLaunch"));
    sendNewWebSocketDetail_ = false;
    const auto& server = WSServer::sharedInstance();
    launchAppWithCompletion({}, {{QStringLiteral("newIp"), server.ipadress()},
                                 {QStringLiteral("newPort"), QString::number(server.port())}});
}

void LGTVWSDevice::sendRUDDeviceConnectRequest(const QString& remoteID, int attempt)
{
    const auto& server = WSServer::sharedInstance();
    if (!server.started()) {
        if (attempt + 1 >= kMaxServerRetries) {
            ORNXLog(this,
                    QStringLiteral("ERROR: WSServer did not start; no connect request for %1").arg(remoteID));
            return;
        }
        ORNXLog(this,
                QStringLiteral(
                    "WSserver not started Retry after half second to see whether wsserver has started"));
        later(kServerRetryNs,
              [remoteID, attempt](LGTVWSDevice& d) { d.sendRUDDeviceConnectRequest(remoteID, attempt + 1); });
        return;
    }
    const QVariantMap content{{QStringLiteral("ip"), server.ipadress()},
                              {QStringLiteral("port"), QString::number(server.port())},
                              {QStringLiteral("extension"), false}};
    const QString text =
        QString::fromUtf8(QJsonDocument::fromVariant(content).toJson(QJsonDocument::Compact));
    const QVariantMap message{{QStringLiteral("action"), QStringLiteral("send")},
                              {QStringLiteral("peer"), remoteID},
                              {QStringLiteral("content"), text},
                              {QStringLiteral("contenttype"), QStringLiteral("CONNECTSOCKET")},
                              {QStringLiteral("sequencenumber"), 0}};
    ORNXLog(this, QStringLiteral("sending LG RUD connect req"));
    if (const auto relay = relay_.lock()) relay->sendMesageDict(message);
}

bool LGTVWSDevice::acceptsPeerAddress(const QString& address) const
{
    return address == host() || (alternateHost_ && address == *alternateHost_);
}
