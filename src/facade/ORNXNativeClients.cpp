#include "facade/ORNXNativeClients.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "cast/ChromecastController.h"
#include "cast/ChromecastDevice.h"
#include "dlna/ORNXNativePlayback.h"
#include "tvclients/SamsungLGFinders.h"
#include "tvclients/firetv_dial/FireTVFinder.h"
#include "tvclients/lg/LGTVFinderDevice.h"
#include "tvclients/lg/LGTVWSDevice.h"
#include "tvclients/lg/LGTVWSFinder.h"
#include "tvclients/lg/SSDPDiscoveryProvider.h"
#include "tvclients/receiverapp/WSLGMediaClient.h"
#include "tvclients/receiverapp/WSSamsungMediaClient.h"
#include "tvclients/relay/RUDDevice.h"
#include "tvclients/roku/RokuFinder.h"
#include "tvclients/samsung/SAMSUNGWSDevice.h"
#include "tvclients/samsung/SAMSUNGWSFinder.h"

namespace {
using Family = ORNXNativePlayback::Family;
using Request = ORNXNativePlayback::Request;
using DevicePtr = ORNXNativePlayback::DevicePtr;

// Each caller keeps its own log budget.
void log(const QString& message, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass("ORNXNativeClients", message, false, site);
}

QString nameOf(const DevicePtr& device)
{
    return device ? device->description() : QStringLiteral("no device");
}

class LGMediaClient : public WSLGMediaClient {
public:
    void pauseMediaOnDevice(const DevicePtr& device) override { finder()->pauseMediaOnDevice(device); }
    void seekMedia(uint64_t positionSeconds, const DevicePtr& device) override
    {
        finder()->seekMedia(positionSeconds, device);
    }
    void stopMediaOnDevice(const DevicePtr& device) override { finder()->stopMediaOnDevice(device); }
    void playStopped(const DevicePtr& device) override
    {
        if (auto lg = std::dynamic_pointer_cast<LGTVFinderDevice>(device)) finder()->playStopped(lg);
    }
    DevicePtr deviceWithHost(const QString& host) override { return finder()->deviceWithHost(host); }

private:
    static std::shared_ptr<LGTVWSFinder> finder() { return LGTVWSFinder::onlyInstance(); }
};

class SamsungMediaClient : public WSSamsungMediaClient {
public:
    void pauseMediaOnDevice(const DevicePtr& device) override { finder()->pauseMediaOnDevice(device); }
    void seekMedia(uint64_t positionSeconds, const DevicePtr& device) override
    {
        finder()->seekMedia(positionSeconds, device);
    }
    void installSamsungAppOnDevice(const QString& host) override
    {
        finder()->installSamsungAppOnDevice(host);
    }
    DevicePtr deviceWithDLNAUUID(const QString& uuid) override { return finder()->deviceWithDLNAUUID(uuid); }

private:
    static std::shared_ptr<SAMSUNGWSFinder> finder() { return SAMSUNGWSFinder::onlyInstance(); }
};
}  // namespace

void ORNXNativeClients::installCast()
{
    ORNXNativePlayback::install(
        Family::Cast, {[](const Request& request) {
                           const auto device = std::dynamic_pointer_cast<ChromecastDevice>(request.device);
                           if (!device)
                               return log(QStringLiteral("Cast play refused: %1 is not a Cast device")
                                              .arg(nameOf(request.device)));
                           ChromecastController::sharedInstance()->playOnDevice(
                               device, request.url, request.title, request.options);
                       },
                       // Every Cast device of this process is driven by the shared controller.
                       [](const DevicePtr&) { ChromecastController::sharedInstance()->stop(); }});
}

void ORNXNativeClients::installRoku()
{
    ORNXNativePlayback::install(
        Family::Roku,
        {[](const Request& request) {
             RokuFinder::onlyInstance()->playMedia(QUrl(request.url), request.contentType, request.device);
         },
         [](const DevicePtr& device) { RokuFinder::onlyInstance()->stopMediaOnDevice(device); }});
}

void ORNXNativeClients::installFireTV()
{
    ORNXNativePlayback::install(Family::FireTV, {[](const Request& request) {
                                                     FireTVFinder::onlyInstance()->playMedia(
                                                         QUrl(request.url), request.contentType,
                                                         request.device);
                                                 },
                                                 {}});
}

void ORNXNativeClients::installSamsung()
{
    SamsungLGFinders::installOnce();
    SAMSUNGWSFinder::onlyInstance();  // starts its support-list download
    WSSamsungMediaClient::install(std::make_shared<SamsungMediaClient>());
    ORNXNativePlayback::install(
        Family::Samsung,
        {[](const Request& request) {
             SAMSUNGWSFinder::onlyInstance()->playMedia(QUrl(request.url), request.contentType,
                                                        request.device);
         },
         [](const DevicePtr& device) { SAMSUNGWSFinder::onlyInstance()->stopMediaOnDevice(device); }});
}

void ORNXNativeClients::installLG()
{
    SamsungLGFinders::installOnce();
    LGTVWSFinder::setMakers(
        {&SSDPDiscoveryProvider::makeDiscovery, [](const DevicePtr& player) -> LGTVWSFinder::LGDevicePtr {
             // An LG television behind the relay: its app is told where WSServer is
             // through the relay player's own connection.
             const auto relayPlayer = std::dynamic_pointer_cast<RUDDevice>(player);
             if (!relayPlayer) return nullptr;
             return LGTVWSDevice::initWithRUDDevice(relayPlayer, relayPlayer->remoteID(),
                                                    relayPlayer->delegate(), LGTVWSFinder::onlyInstance());
         }});
    WSLGMediaClient::install(std::make_shared<LGMediaClient>());
    ORNXNativePlayback::install(
        Family::LG,
        {[](const Request& request) {
             LGTVWSFinder::onlyInstance()->playMedia(QUrl(request.url), request.contentType, request.device);
         },
         [](const DevicePtr& device) { LGTVWSFinder::onlyInstance()->stopMediaOnDevice(device); }});
    ORNXNativePlayback::installLGCMAFQuery([](const DevicePtr& device) {
        const auto tv = LGTVWSFinder::onlyInstance()->deviceWithHost(
            device ? device->host().value_or(QString()) : QString());
        const auto* lg = dynamic_cast<const LGTVWSDevice*>(tv.get());
        return lg && lg->doesSupportCMAF();
    });
    LGTVWSFinder::onlyInstance()->startConnectSDKSearch();
}
