#include "facade/ORNXServiceParts.h"

#include "ORNXCommon/ORNXLog.h"
#include "cast/ChromecastController.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXPlaybackTask.h"
#include "dlna/ORNXTaskManager.h"
#include "dlna/ORNXUPnPServiceWrapper.h"
#include "facade/ORNXNativeClients.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/MainThread.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/proxy/ORNXProxyService.h"
#include "tvclients/firetv_dial/DialFinder.h"
#include "tvclients/firetv_dial/FireTVFinder.h"
#include "tvclients/relay/RUDFinder.h"
#include "tvclients/roku/RokuFinder.h"

namespace {

class UPnPDiscovery : public ORNXServiceDiscovery {
public:
    explicit UPnPDiscovery(ORNXUPnPServiceWrapper& wrapper) : wrapper_(wrapper) {}
    void start() override { wrapper_.start(); }
    void stop() override { wrapper_.stop(); }
    void searchForRenderers() override { wrapper_.searchForRenderers(); }
    void stopLookingForRenderers() override { wrapper_.stopLookingForRenderers(); }
    void lookForKnownDevices() override { wrapper_.lookForKnownDevices(); }
    ORNXMediaController* mediaController() const override { return wrapper_.mediaController(); }

private:
    ORNXUPnPServiceWrapper& wrapper_;  // the process's, never destroyed
};

class DeviceClients : public ORNXServiceDeviceClients {
public:
    void startCast(const QString& appID) override
    {
        ChromecastController::sharedInstance()->setAppID(appID);
        ORNXNativeClients::installCast();
        orv::MainThread::post([] { ChromecastController::sharedInstance()->scanChromecastDevices(); });
    }
    void stopCastScan() override { ChromecastController::sharedInstance()->stopScanningChromecastDevices(); }
    void startRelay() override { RUDFinder::installOnce(); }
    void startRoku(const QString& channelID) override
    {
        RokuFinder::onlyInstance()->setRokuChannelID(channelID);
        ORNXNativeClients::installRoku();
    }
    void startSamsung() override { ORNXNativeClients::installSamsung(); }
    void startLG() override { ORNXNativeClients::installLG(); }
    void prepareFinders() override
    {
        RokuFinder::onlyInstance();
        FireTVFinder::onlyInstance();
        DialFinder::onlyInstance();
        ORNXNativeClients::installFireTV();
    }
};

}  // namespace

ORNXServiceParts ORNXServiceParts::standard()
{
    auto& upnp = ORNXUPnPServiceWrapper::sharedUPnPServiceWrapper();
    ORNXServiceParts parts;
    parts.makeHTTPServer = [] { return ORNXHTTPServer::create(); };
    parts.proxy = ORNXProxyService::create();
    parts.discovery = std::make_shared<UPnPDiscovery>(upnp);
    parts.registry = std::make_shared<ORNXMediaControllerWrapper>(upnp.mediaController(), &upnp);
    ORNXMediaControllerWrapper::setDefaultWrapper(parts.registry);
    parts.clients = std::make_shared<DeviceClients>();
    parts.followRegistry = [] { Orvantide_DevicesAndMedia::sharedInstance()->observeDefaultRegistry(); };

    // Renderer control reaches the proxy and the published playback state through these.
    ORNXPlaybackTask::installProxyServiceProvider([proxy = parts.proxy] { return proxy; });
    ORNXTaskManager::installConnectionCloser(
        [weak = std::weak_ptr<ORNXProxyService>(parts.proxy)](const QString& host) {
            if (const auto proxy = weak.lock()) proxy->closeAllConnectionsFromHost(host);
        });
    ORNXMediaRenderer::installTransportStatePublisher([](const ORNXMediaRenderer& renderer, int32_t code) {
        Orvantide_DevicesAndMedia::sharedInstance()->copyStateOfRenderer(renderer, code);
    });
    return parts;
}
