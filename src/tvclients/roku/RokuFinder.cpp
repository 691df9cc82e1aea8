#include "tvclients/roku/RokuFinder.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "platform/MainThread.h"
#include "platform/TaskRunner.h"
#include "tvclients/RendererRegistration.h"
#include "tvclients/TVClientFinders.h"
#include "tvclients/roku/RokuDevice.h"

std::shared_ptr<RokuFinder> RokuFinder::onlyInstance()
{
    static const std::shared_ptr<RokuFinder> instance = [] {
        auto finder = create(orv::MainThread::runner());
        TVClientFinders::installOnce();
        return finder;
    }();
    return instance;
}

std::shared_ptr<RokuFinder> RokuFinder::create(orv::TaskRunner& runner)
{
    return std::shared_ptr<RokuFinder>(new RokuFinder(runner));
}

RokuFinder::RokuFinder(orv::TaskRunner& runner) : runner_(runner) {}

void RokuFinder::addRokuDevice(const DevicePtr& device, bool fromRelay)
{
    if (!device || std::dynamic_pointer_cast<RokuDevice>(device)) return;  // already wrapped
    runner_.post([weak = weak_from_this(), device, fromRelay, &runner = runner_] {
        const auto finder = weak.lock();
        if (!finder) return;
        const auto roku = RokuDevice::create(device, finder, fromRelay, runner);
        finder->addDevice(roku);
        roku->fetchOrvantAppID();
    });
}

void RokuFinder::addDevice(const std::shared_ptr<RokuDevice>& device)
{
    if (!device) return;
    const auto uuid = device->uuid();
    devices_.with([&](auto& devices) {
        std::erase_if(devices, [&](const auto& listed) { return listed->uuid() == uuid; });
        devices.push_back(device);
    });
}

void RokuFinder::removeDevice(const std::shared_ptr<RokuDevice>& device)
{
    if (!device) return;
    const auto uuid = device->uuid();
    devices_.with([&](auto& devices) {
        std::erase_if(devices, [&](const auto& listed) { return listed->uuid() == uuid; });
    });
}

std::shared_ptr<RokuDevice> RokuFinder::deviceWithUUID(const QString& uuid) const
{
    return devices_.read([&](const auto& devices) -> std::shared_ptr<RokuDevice> {
        for (const auto& device : devices)
            if (device->uuid() == uuid) return device;
        return nullptr;
    });
}

std::vector<std::shared_ptr<RokuDevice>> RokuFinder::activeDevices() const
{
    auto devices = rokuDevices();
    std::erase_if(devices, [](const auto& device) { return !device->isActiveRokuDevice(); });
    return devices;
}

std::vector<std::shared_ptr<RokuDevice>> RokuFinder::rokuDevices() const
{
    return devices_.snapshot();
}

void RokuFinder::resetDeviceList()
{
    for (const auto& device : activeDevices())
        if (const auto uuid = device->uuid()) RendererRegistration::removeDeviceWithUUID(*uuid);
    devices_.with([](auto& devices) { devices.clear(); });
}

void RokuFinder::setRokuChannelID(const QString& channelID)
{
    channelID_.set(channelID);
}

QString RokuFinder::rokuChannelID() const
{
    return channelID_.snapshot();
}

std::shared_ptr<RokuDevice> RokuFinder::find(const DevicePtr& renderer, const char* missingLog) const
{
    const auto uuid = renderer ? renderer->uuid() : std::nullopt;
    auto device = uuid ? deviceWithUUID(*uuid) : nullptr;
    if (!device && missingLog) ORNXLog(this, QString::fromLatin1(missingLog));
    return device;
}

void RokuFinder::playMedia(const QUrl& url, const std::optional<QString>& contentType,
                           const DevicePtr& device)
{
    if (const auto roku = find(device, "RKF : Cannot find specified Roku device"))
        roku->playMedia(url.toString(QUrl::FullyEncoded), contentType);
}

void RokuFinder::pauseMediaOnDevice(const DevicePtr& device)
{
    if (const auto roku = find(device, "RKF : Cannot find specified Roku device to PAUSE"))
        roku->pauseMedia();
}

void RokuFinder::resumeMediaOnDevice(const DevicePtr& device)
{
    if (const auto roku = find(device, "RKF : Cannot find specified Roku device to RESUME"))
        roku->resumeMedia();
}

void RokuFinder::seekMedia(uint64_t positionSeconds, const DevicePtr& device)
{
    if (const auto roku = find(device, "RKF : Cannot find specified Roku device to SEEK"))
        roku->seekMedia(positionSeconds);
}

void RokuFinder::stopMediaOnDevice(const DevicePtr& device)
{
    if (const auto roku = find(device, "RKF : Cannot find specified Roku device to STOP")) roku->stopMedia();
}

void RokuFinder::getPositionFromDevice(const DevicePtr& device)
{
    if (const auto roku = find(device, nullptr)) roku->getPosition();
}

void RokuFinder::installPlayerOnDevice(const DevicePtr& device)
{
    const auto roku = find(device, "RKF : Cannot find specified Roku device to install player app");
    if (!roku) return;
    runner_.post([roku, channelID = rokuChannelID()] { roku->addChannel(channelID); });
}

void RokuFinder::rokuDeviceDetected(const std::shared_ptr<RokuDevice>& device, bool)
{
    if (!device) return;
    if (!device->isReachable()) {
        ORNXLog(this, QStringLiteral("RKF : Roku not reachable, probably it is RUD Roku"));
        return;
    }
    addDevice(device);
    RendererRegistration::addMediaRenderer(device);
}

void RokuFinder::rokuDeviceDidBecomeActive(const std::shared_ptr<RokuDevice>& device)
{
    if (!device) return;
    const QString uuid = device->uuid().value_or(QString());
    orv::MainThread::post([uuid] {
        if (const auto host = ORNXSDKFacade::hostDelegate()) host->rokuDeviceDidBecomeActive(uuid);
    });
}

void RokuFinder::rokuDeviceDidBecomeLost(const std::shared_ptr<RokuDevice>& device)
{
    if (!device) return;
    removeDevice(device);
    // The control point forgets the player too: otherwise it takes the player's next
    // announcements for a device it knows, and a player that comes back is never listed
    // again while its lease lasts.
    RendererRegistration::removeDeviceFromPlt(device);
    // The control point's removal report takes the player out of the renderer registry; a
    // player the control point never knew (a relay player) leaves it here.
    if (const auto uuid = device->uuid()) RendererRegistration::removeDeviceWithUUID(*uuid);
}
