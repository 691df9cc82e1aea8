#include "tvclients/samsung/SAMSUNGWSFinder.h"

#include <mutex>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "platform/MainThread.h"
#include "tvclients/RendererRegistration.h"
#include "tvclients/receiverapp/NativeAppSupportList.h"
#include "tvclients/samsung/SAMSUNGWSDevice.h"

namespace {
QString nameOf(const std::shared_ptr<SAMSUNGWSDevice>& device)
{
    return device->friendlyName().value_or(QString());
}
}  // namespace

std::shared_ptr<SAMSUNGWSFinder> SAMSUNGWSFinder::onlyInstance()
{
    static std::once_flag once;
    static std::shared_ptr<SAMSUNGWSFinder>* finder = nullptr;
    std::call_once(once, [] {
        finder = new std::shared_ptr<SAMSUNGWSFinder>(create());  // lives as long as the process
        // The download's completion lands on the main thread; start it there too.
        orv::MainThread::post([weak = std::weak_ptr<SAMSUNGWSFinder>(*finder)] {
            if (const auto f = weak.lock()) f->downloadSamsungNativeAppSupportFile();
        });
    });
    return *finder;
}

std::shared_ptr<SAMSUNGWSFinder> SAMSUNGWSFinder::create()
{
    return std::shared_ptr<SAMSUNGWSFinder>(new SAMSUNGWSFinder());
}

std::optional<QVariantList> SAMSUNGWSFinder::samsungNativeAppSupportList() const
{
    return supportList_.snapshot();
}

void SAMSUNGWSFinder::setSamsungNativeAppSupportList(const QVariantList& list)
{
    supportList_.set(list);
}

void SAMSUNGWSFinder::downloadSamsungNativeAppSupportFile()
{
    const auto features = ORNXSDKFacade::hostFeatures();
    const bool sibling = features && features->isTESSAVIEW().value_or(false);
    const QUrl url =
        sibling ? NativeAppSupportList::listURL(kSiblingSupportListURLSetting, kSiblingSupportListFile)
                : NativeAppSupportList::listURL(kSupportListURLSetting, kSupportListFile);
    ORNXLog(this, QStringLiteral("samsungSupportedYearListURL: %1").arg(url.toString()));
    NativeAppSupportList::download(url,
                                   {QStringLiteral("downloadSamsungNativeAppSupportFile"),
                                    QStringLiteral("Samsung"), QStringLiteral("supportedYear")},
                                   [weak = weak_from_this()](const QVariantList& list) {
                                       if (const auto finder = weak.lock())
                                           finder->setSamsungNativeAppSupportList(list);
                                   });
}

bool SAMSUNGWSFinder::checkIfAppCanBeInstalledOnDevice(const DevicePtr& device) const
{
    const auto list = samsungNativeAppSupportList();
    if (!list || !device) return false;
    const QString capabilities = device->productCap().value_or(QString()).toUpper();
    for (const QVariant& entry : *list) {
        // Only strings are tokens; they are compared as they are, so a lower-case one never matches.
        if (entry.typeId() != QMetaType::QString) continue;
        const QString token = entry.toString();
        if (!token.isEmpty() && capabilities.contains(token)) return true;
    }
    return false;
}

SAMSUNGWSFinder::DevicePtr SAMSUNGWSFinder::FindNativePlayerOnDevice(const DevicePtr& device)
{
    // A Samsung television behind the relay keeps its relay player in the list; its receiver-app
    // device joins once the app answers.
    if (device && device->mrType() == ORNXRendererKindRelay) return createWSDevicefromRUD(device);
    if (!device || std::dynamic_pointer_cast<SAMSUNGWSDevice>(device) || !device->productCap()) return device;
    const QString capabilities = device->productCap()->toUpper();
    if (!capabilities.contains(QLatin1String("TIZEN")) || !checkIfAppCanBeInstalledOnDevice(device))
        return device;
    const auto wsDevice = SAMSUNGWSDevice::initWithDevice(device, weak_from_this());
    WSDeviceDetected(wsDevice, false);
    return wsDevice;
}

SAMSUNGWSFinder::DevicePtr SAMSUNGWSFinder::createWSDevicefromRUD(const DevicePtr& relayPlayer)
{
    if (!relayPlayer) return relayPlayer;
    const auto wsDevice = SAMSUNGWSDevice::initWithDevice(relayPlayer, weak_from_this());
    wsDevice->markAsRelayPlayer();
    WSDeviceDetected(wsDevice, false);
    wsDevice->checkReceiverAppInstalledOrNot();
    return relayPlayer;
}

std::shared_ptr<SAMSUNGWSDevice> SAMSUNGWSFinder::deviceWithUUID(const QString& uuid) const
{
    return devices_.read([&](const auto& list) {
        std::shared_ptr<SAMSUNGWSDevice> found;
        for (const auto& device : list)
            if (device->uuid() == uuid) found = device;
        return found;
    });
}

std::shared_ptr<SAMSUNGWSDevice> SAMSUNGWSFinder::deviceWithDLNAUUID(const QString& uuid) const
{
    return devices_.read([&](const auto& list) -> std::shared_ptr<SAMSUNGWSDevice> {
        for (const auto& device : list)
            if (device->DLNAuuid() == uuid) return device;
        return nullptr;
    });
}

std::shared_ptr<SAMSUNGWSDevice> SAMSUNGWSFinder::deviceWithHost(const QString& host) const
{
    return devices_.read([&](const auto& list) {
        std::shared_ptr<SAMSUNGWSDevice> found;
        for (const auto& device : list)
            if (device->ipAddress() == host) found = device;
        return found;
    });
}

std::vector<std::shared_ptr<SAMSUNGWSDevice>> SAMSUNGWSFinder::activeDevices() const
{
    return devices_.read([](const auto& list) {
        std::vector<std::shared_ptr<SAMSUNGWSDevice>> active;
        for (const auto& device : list)
            if (device->isActiveWSDevice()) active.push_back(device);
        return active;
    });
}

void SAMSUNGWSFinder::WSDeviceDetected(const std::shared_ptr<SAMSUNGWSDevice>& device, bool)
{
    if (!device) return;
    ORNXLog(this, QStringLiteral("WSDeviceDetected wsDevice : %1").arg(nameOf(device)));
    const QString uuid = device->storedUuid();
    devices_.with([&](auto& list) {
        // The newest device of a UUID replaces every older one.
        std::erase_if(list,
                      [&](const auto& other) { return other == device || other->storedUuid() == uuid; });
        list.push_back(device);
    });
}

void SAMSUNGWSFinder::WSDeviceRemoved(const std::shared_ptr<SAMSUNGWSDevice>& device)
{
    if (!device) return;
    ORNXLog(this, QStringLiteral("WSDeviceRemoved wsDevice : %1").arg(nameOf(device)));
    devices_.with([&](auto& list) { std::erase(list, device); });
    RendererRegistration::removeDeviceWithUUID(device->uuid().value_or(QString()));
}

void SAMSUNGWSFinder::WSDeviceDidBecomeActive(const std::shared_ptr<SAMSUNGWSDevice>& device)
{
    if (!device || device->isActiveWSDevice()) return;
    ORNXLog(this, QStringLiteral("WSDeviceDidBecomeActive wsDevice : %1").arg(nameOf(device)));
    device->setIsActiveWSDevice(true);
    RendererRegistration::addMediaRenderer(device);
}

void SAMSUNGWSFinder::resetDeviceList()
{
    QStringList uuids;
    devices_.with([&](auto& list) {
        for (const auto& device : list)
            if (const QString uuid = device->uuid().value_or(QString()); !uuid.isEmpty()) uuids << uuid;
        list.clear();
    });
    for (const QString& uuid : uuids) RendererRegistration::removeDeviceWithUUID(uuid);
}

void SAMSUNGWSFinder::onStop()
{
    for (const auto& device : activeDevices()) WSDeviceRemoved(device);
    devices_.with([](auto& list) { list.clear(); });
}

// ---- commands

std::shared_ptr<SAMSUNGWSDevice> SAMSUNGWSFinder::deviceFor(const DevicePtr& device) const
{
    return device && device->uuid() ? deviceWithUUID(*device->uuid()) : nullptr;
}

void SAMSUNGWSFinder::playMedia(const QUrl& url, const std::optional<QString>& contentType,
                                const DevicePtr& device)
{
    if (const auto ws = deviceFor(device))
        ws->playMedia(url.toString(), contentType);
    else
        ORNXLog(this, QStringLiteral("WSF : Cannot find specified WS device"));
}

void SAMSUNGWSFinder::pauseMediaOnDevice(const DevicePtr& device)
{
    if (const auto ws = deviceFor(device))
        ws->pauseMedia();
    else
        ORNXLog(this, QStringLiteral("WSF : Cannot find specified WS device to PAUSE"));
}

void SAMSUNGWSFinder::resumeMediaOnDevice(const DevicePtr& device)
{
    if (const auto ws = deviceFor(device))
        ws->resumeMedia();
    else
        ORNXLog(this, QStringLiteral("WSF : Cannot find specified WS device to RESUME"));
}

void SAMSUNGWSFinder::seekMedia(uint64_t positionSeconds, const DevicePtr& device)
{
    if (const auto ws = deviceFor(device))
        ws->seekMedia(positionSeconds);
    else
        ORNXLog(this, QStringLiteral("WSF : Cannot find specified WS device to SEEK"));
}

void SAMSUNGWSFinder::stopMediaOnDevice(const DevicePtr& device)
{
    // No look-up: STOP goes to the device handed in, listed or not.
    if (device)
        device->stopMedia();
    else
        ORNXLog(this, QStringLiteral("WSF : Cannot find specified WS device to STOP"));
}

void SAMSUNGWSFinder::getPositionFromDevice(const DevicePtr& device)
{
    if (const auto ws = deviceFor(device))
        ws->getPosition();
    else
        ORNXLog(this, QStringLiteral("WSF : Cannot find specified WS device to getPosition"));
}

void SAMSUNGWSFinder::installSamsungAppOnDevice(const QString& host)
{
    ORNXLog(this, QStringLiteral("installSamsungAppOnDevice : device host : %1").arg(host));
    if (const auto ws = deviceWithHost(host))
        ws->checkDeviceStateAfterInstallCommand();
    else
        ORNXLog(this, QStringLiteral(
                          "installSamsungAppOnDevice : Cannot find specified Samsung WS device to install "
                          "player app"));
}

void SAMSUNGWSFinder::checkSamsungReceiverAppInstallStatus(const QString& host,
                                                           std::function<void(bool)> completion)
{
    ORNXLog(this, QStringLiteral("checkSamsungReceiverAppInstallStatus : device host : %1").arg(host));
    if (const auto ws = deviceWithHost(host)) {
        ws->setReceiverAppInstallStatusCB(std::move(completion));
        ws->checkReceiverAppInstalledOrNot();
    } else {
        ORNXLog(this, QStringLiteral(
                          "checkSamsungReceiverAppInstallStatus : Cannot find specified Samsung WS device "
                          "to install player app"));
    }
}

bool SAMSUNGWSFinder::isSamsungNativeAppInstalledOnTV(const QString& host)
{
    ORNXLog(this, QStringLiteral("isSamsungNativeAppInstalledOnTV : device host : %1").arg(host));
    if (const auto ws = deviceWithHost(host)) return ws->isSamsungNativeAppInstalledOnTV();
    ORNXLog(this, QStringLiteral("isSamsungNativeAppInstalledOnTV : Cannot find specified Samsung WS device "
                                 "to install player app"));
    return false;
}
