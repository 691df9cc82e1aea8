// LGTVWSDevice: the receiver app on the television (app list, store page, launch, close).
#include "ORNXCommon/ORNXLog.h"
#include "platform/Check.h"
#include "platform/TaskRunner.h"
#include "tvclients/lg/LGTVWSDevice.h"
#include "tvclients/lg/SSAPConnection.h"
#include "tvclients/lg/SSAPMessages.h"
#include "tvclients/receiverapp/WSLGClient.h"
#include "tvclients/receiverapp/WSServer.h"

namespace {
const QString kTimedOut = QStringLiteral("App Check Timed Out");
}

bool LGTVWSDevice::appListFinds(const std::optional<QString>& text, bool exact) const
{
    if (!text || *text == kTimedOut || appID_.isEmpty()) return false;
    return text->contains(appID_, exact ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

bool LGTVWSDevice::recordAppListAnswer(const std::optional<QString>& text)
{
    const bool found = appListFinds(text);
    installationState_ = found ? 0 : 1;
    if (found) becameActive();
    return found;
}

void LGTVWSDevice::becameActive()
{
    if (const auto finder = finder_.lock()) finder->LGTVWSDeviceDidBecomeActive(self());
}

void LGTVWSDevice::fetchAPPListWithCompletion(std::function<void(const std::optional<QString>&)> completion)
{
    ORNX_DCHECK_ON(runner_);
    ORNXLog(this, QStringLiteral("LGTVWSDevice fetchAPPListWithCompletion"));
    if (connected_) {
        sendSSAP(SSAPMessages::listAppsRequest());
        gotAppListCBs_.push_back(std::move(completion));
        // One time-out for everything waiting: an older one is cancelled, so it cannot end a
        // newer request early.
        const uint64_t timer = ++appListTimer_;
        later(kAppListTimeoutNs, [timer](LGTVWSDevice& d) {
            if (d.appListTimer_ == timer) d.appInstallationCheckTimerTimedOut();
        });
        return;
    }
    auto retry = [weak = weakSelf(), completion](bool success) {
        const auto device = weak.lock();
        if (!device) return;
        if (success) {
            device->connected_ = true;
            device->fetchAPPListWithCompletion(completion);
        } else if (completion) {
            completion(std::nullopt);
        }
    };
    if (connecting_) {
        auto previous = registeredCB_;
        registeredCB_ = [weak = weakSelf(), previous, retry](bool success) {
            if (previous) {
                previous(success);
            } else if (const auto device = weak.lock()) {
                device->connecting_ = false;
                device->defaultActionsAfterConnectingResponse(success);
            }
            retry(success);
        };
        return;
    }
    connectApp(retry);
}

void LGTVWSDevice::gotAppList(const QString& text)
{
    auto waiting = std::move(gotAppListCBs_);
    gotAppListCBs_.clear();
    for (auto& completion : waiting)
        if (completion) completion(text);
    appListChecked_ = true;
}

void LGTVWSDevice::appInstallationCheckTimerTimedOut()
{
    ORNXLog(this, QStringLiteral("appInstallationCheckTimerTimedOut"));
    auto waiting = std::move(gotAppListCBs_);
    gotAppListCBs_.clear();
    for (auto& completion : waiting)
        if (completion) completion(kTimedOut);
    appListChecked_ = true;
    ++appListTimer_;
}

bool LGTVWSDevice::isAppInstalledInDevice(std::function<void(bool)> completion)
{
    if (installationState_ == 0 || installationState_ == 1) {
        ORNXLog(this, QStringLiteral("executing completion for isAppInstalledInDevice"));
        if (completion) completion(installationState_ == 0);
        return installationState_ == 0;
    }
    fetchAPPListWithCompletion([weak = weakSelf(), completion](const std::optional<QString>& text) {
        const auto device = weak.lock();
        if (!device) return;
        if (!text) {
            ORNXLog(device.get(), QStringLiteral("connection failed"));
            if (completion) completion(false);
        } else if (device->appListFinds(text, /*exact=*/true)) {
            device->installationState_ = 0;
            ORNXLog(device.get(), QStringLiteral("found the app"));
            device->becameActive();
            if (completion) completion(true);
        } else {
            ORNXLog(device.get(), QStringLiteral("did not find the app"));
            device->installationState_ = 1;
            if (completion) completion(false);
        }
    });
    return installationState_ == 0;
}

bool LGTVWSDevice::isNativePlayerInstalled(BoolCompletion completion)
{
    isAppInstalledInDevice(std::move(completion));
    return true;
}

bool LGTVWSDevice::requestNativePlayerInstallation()
{
    launchAppStoreIfNotInstalled();
    return true;
}

void LGTVWSDevice::launchAppStoreIfNotInstalled()
{
    if (connected_) {
        fetchAPPListWithCompletion([weak = weakSelf()](const std::optional<QString>& text) {
            const auto device = weak.lock();
            if (!device) return;
            if (!device->recordAppListAnswer(text)) device->launchAppStore();
        });
        return;
    }
    if (connecting_) {
        auto previous = registeredCB_;
        registeredCB_ = [weak = weakSelf(), previous](bool success) {
            const auto device = weak.lock();
            if (previous) {
                previous(success);
            } else if (device) {
                device->connecting_ = false;
                device->defaultActionsAfterConnectingResponse(success);
            }
            // Only after a registration: a denied one would otherwise ask again at once.
            if (device && success) device->launchAppStoreIfNotInstalled();
        };
        return;
    }
    connectApp([weak = weakSelf()](bool success) {
        const auto device = weak.lock();
        if (!device || !success) return;
        device->connected_ = true;
        device->launchAppStoreIfNotInstalled();
    });
}

void LGTVWSDevice::launchAppStore()
{
    if (!connected_) {
        connectApp([weak = weakSelf()](bool success) {
            const auto device = weak.lock();
            if (!device || !success) return;
            device->connected_ = true;
            device->launchAppStore();
        });
        return;
    }
    const QString request = SSAPMessages::storeRequest(appID_);
    sendSSAP(request);
    ORNXLog(this, QStringLiteral("launchAppStore string is %1").arg(request));
    ++installPoll_;  // a newer store page replaces the older poll
    pollToCheckAppInstallationStatus(0);
}

void LGTVWSDevice::pollToCheckAppInstallationStatus(int count)
{
    ORNXLog(this, QStringLiteral("pollToCheckAppInstallationStatus"));
    const uint64_t poll = installPoll_;
    fetchAPPListWithCompletion([weak = weakSelf(), poll, count](const std::optional<QString>& text) {
        const auto device = weak.lock();  // a device that went away ends its poll
        if (!device || device->installPoll_ != poll) return;
        if (device->recordAppListAnswer(text)) return;
        if (count + 1 >= kMaxInstallPolls) {
            ORNXLog(device.get(),
                    QStringLiteral("the receiver app was not installed; stopped waiting for it"));
            return;
        }
        device->later(kInstallPollNs, [poll, count](LGTVWSDevice& d) {
            if (d.installPoll_ == poll) d.pollToCheckAppInstallationStatus(count + 1);
        });
    });
}

void LGTVWSDevice::launchAppWithCompletion(BoolCompletion completion)
{
    const auto& server = WSServer::sharedInstance();
    launchAppWithCompletion(std::move(completion), {{QStringLiteral("ip"), server.ipadress()},
                                                    {QStringLiteral("port"), QString::number(server.port())},
                                                    {QStringLiteral("tvIp"), ipAddress()}});
}

void LGTVWSDevice::launchAppWithCompletion(BoolCompletion completion, const QVariantMap& params)
{
    if (installationState_ == 1) {
        ORNXLog(this, QStringLiteral("app not installed. Can not launch"));
        if (completion) completion(false);
        return;
    }
    lastHearingTime_ = 0;
    sessionId_.reset();
    if (installationState_ == 2) {
        fetchAPPListWithCompletion(
            [weak = weakSelf(), completion, params](const std::optional<QString>& text) {
                const auto device = weak.lock();
                if (!device) return;
                device->installationState_ = device->appListFinds(text) ? 0 : 1;
                device->launchAppWithCompletion(completion, params);
            });
        return;
    }
    const QVariantMap request = SSAPMessages::launchRequest(appID_, params);
    ORNXLog(this,
            QStringLiteral("launchApp string is %1").arg(SSAPMessages::toJSon(request).value_or(QString())));
    connectedWithReceiverApp_ = false;
    sendSSAP(request);
    openedAppCB_ = std::move(completion);
}

void LGTVWSDevice::gotLaunchReply(const SSAPMessages::Reply& reply)
{
    ORNXLog(this, QStringLiteral("got app launch response"));
    if (!reply.hasPayload) {
        launchState_ = 0;
        ORNXLog(this, QStringLiteral("empty payload for app launch"));
        return;
    }
    if (reply.launchSessionID) {
        curLaunchSessionId_ = reply.launchSessionID;
        launchState_ = 1;
        if (auto completion = std::move(openedAppCB_)) {
            openedAppCB_ = nullptr;
            completion(true);
        }
        return;
    }
    ORNXLog(this, QStringLiteral("launch Fail"));
    launchState_ = 0;
}

void LGTVWSDevice::closeAppWithCompletion(BoolCompletion completion)
{
    ORNXLog(this, QStringLiteral("closeAppWithCompletion"));
    if (socketOpened_) {
        sendSSAP(SSAPMessages::closeRequest(appID_));
        closedAppCB_ = std::move(completion);
        launchState_ = 0;
        connectedWithReceiverApp_ = false;
        return;
    }
    ORNXLog(this, QStringLiteral("socket is not opened"));
    // One open, then the close whatever came of it; a failed open ends with the completion
    // told NO instead of dialling again and again.
    openSocket([weak = weakSelf(), completion](bool success) {
        const auto device = weak.lock();
        if (!device) return;
        if (!success) {
            if (completion) completion(false);
            return;
        }
        device->closeAppWithCompletion(completion);
    });
}

void LGTVWSDevice::gotCloseReply(bool success)
{
    if (success) ORNXLog(this, QStringLiteral("decode message for closeAPPCommand"));
    if (auto completion = std::move(closedAppCB_)) {
        closedAppCB_ = nullptr;
        completion(success);
    }
}
