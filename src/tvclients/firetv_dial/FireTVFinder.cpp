#include "tvclients/firetv_dial/FireTVFinder.h"

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "tvclients/RendererRegistration.h"
#include "tvclients/TVClientFinders.h"
#include "tvclients/firetv_dial/FireTVDevice.h"

namespace {
template <class Match>
std::shared_ptr<FireTVDevice> first(const std::vector<std::shared_ptr<FireTVDevice>>& list, Match match)
{
    for (const auto& device : list)
        if (match(*device)) return device;
    return nullptr;
}
}  // namespace

const std::vector<FireTVFinder::ReceiverRow>& FireTVFinder::receiverTable()
{
    static const std::vector<ReceiverRow> table = {
        {"Orvantide FireTV DLNA DMR", "net.orvant.mirror", "FireTVQZ"},
        {"Tessaview FireTV DLNA DMR", "net.marrowapps.tessaview", "FireTVKX"},
        {"Clipmarrow DLNA DMR", "net.marrowapps.clipmarrow", "FireTVJW"},
        {"Snapmarrow DLNA DMR", "net.marrowapps.snapmarrow", "FireTVYU"},
        {"Festmarrow DLNA DMR", "net.marrowapps.festmarrow", "FireTVHOLB"},
    };
    return table;
}

std::shared_ptr<FireTVFinder> FireTVFinder::onlyInstance()
{
    static const std::shared_ptr<FireTVFinder> instance = [] {
        auto finder = create();
        TVClientFinders::installOnce();
        return finder;
    }();
    return instance;
}

std::shared_ptr<FireTVFinder> FireTVFinder::create()
{
    return std::shared_ptr<FireTVFinder>(new FireTVFinder());
}

std::shared_ptr<FireTVDevice> FireTVFinder::sameTelevision(const List& list,
                                                           const std::optional<QString>& name,
                                                           const std::optional<QString>& host)
{
    return first(list, [&](const FireTVDevice& d) {
        return !d.isRUD() && d.friendlyName() == name && d.host() == host;
    });
}

void FireTVFinder::addFireTVDialDevice(const DevicePtr& device)
{
    if (!device) return;
    const auto listed = devices_.read(
        [&](const List& list) { return sameTelevision(list, device->friendlyName(), device->host()); });
    if (listed) {
        ORNXLog(this, QStringLiteral("FireTV Dial Device detected update the device."));
        listed->updateFireTVDialDevicePropertiesInDevice(device);
        return;
    }
    ORNXLog(this, QStringLiteral("FireTV Dial Device is the first to be discovered"));
    FireTVDeviceDetected(FireTVDevice::createFromDial(device, weak_from_this()), true);
}

FireTVFinder::DevicePtr FireTVFinder::FindNativePlayerOnDevice(const DevicePtr& renderer)
{
    if (!renderer || std::dynamic_pointer_cast<FireTVDevice>(renderer)) return renderer;
    const auto alias = renderer->alias();
    if (alias && alias->contains(QLatin1String("RUD"))) return renderer;
    const ReceiverRow* row = nullptr;
    for (const auto& candidate : receiverTable())
        if (renderer->modelName() == QLatin1String(candidate.modelName)) row = &candidate;
    if (!row) return renderer;
    const auto features = ORNXSDKFacade::hostFeatures();
    if (!features || features->FireTVDialID() != QLatin1String(row->dialAppName)) {
        renderer->setAlias(QString::fromLatin1(row->alias));  // another product's receiver
        return renderer;
    }
    const auto name = renderer->friendlyName();
    const auto host = renderer->host();
    if (const auto entry =
            devices_.read([&](const List& list) { return sameTelevision(list, name, host); })) {
        if (const auto dialUuid = entry->firstAddedDeviceUuid())
            RendererRegistration::removeDeviceWithUUID(*dialUuid);
        entry->updateFireTVDMRDevicePropertiesInDevice(renderer);
        devices_.with([&](List& list) {
            std::erase(list, entry);
            list.push_back(entry);
        });
        return entry;
    }
    ORNXLog(this, QStringLiteral("FireTV DMR Device is the first to be discovered"));
    const auto entry = FireTVDevice::createFromDMR(renderer);
    devices_.with([&](List& list) {
        if (const auto meanwhile = sameTelevision(list, name, host)) std::erase(list, meanwhile);
        list.push_back(entry);
    });
    return entry;
}

void FireTVFinder::addDeviceFromRUD(const DevicePtr& player, const QString& remoteID,
                                    std::weak_ptr<RUDDeviceDelegate> relay)
{
    if (!player) return;
    const QString uuid = player->uuid().value_or(QString());
    ORNXLog(this,
            QStringLiteral("addDeviceFromRUD uuid %1 host %2").arg(uuid, player->host().value_or(QString())));
    if (const auto listed = deviceWithUUID(uuid)) {
        const auto alias = listed->alias();
        if (alias == QLatin1String("FireTV") || alias == QLatin1String("FireTVOON")) {
            ORNXLog(this, QStringLiteral("already found firetv device with alias %1").arg(*alias));
            return;
        }
    }
    ORNXLog(this, QStringLiteral("RUD device found first"));
    const auto entry = FireTVDevice::createFromRUD(player, remoteID, std::move(relay));
    devices_.with([&](List& list) { list.push_back(entry); });
}

void FireTVFinder::playMedia(const QUrl& url, const std::optional<QString>& contentType,
                             const DevicePtr& renderer)
{
    const QString uuid = renderer ? renderer->uuid().value_or(QString()) : QString();
    ORNXLog(this, QStringLiteral("FireTVFinder playMedia on device with uuid %1").arg(uuid));
    if (const auto entry = deviceWithUUID(uuid))
        entry->playMedia(url.toString(QUrl::FullyEncoded), contentType);
    else
        ORNXLog(this, QStringLiteral("FTVWS : Cannot find specified FTVWS device"));
}

void FireTVFinder::removeDeviceWithDLNAUUID(const QString& uuid)
{
    devices_.with([&](List& list) {
        const auto entry = first(list, [&](const FireTVDevice& d) { return d.dlnaUuid() == uuid; });
        if (entry) std::erase(list, entry);
    });
}

bool FireTVFinder::isFireTVDialDeviceUUID(const QString& uuid) const
{
    return devices_.read([&](const List& list) {
        return first(list, [&](const FireTVDevice& d) { return d.dialUuid() == uuid; }) != nullptr;
    });
}

std::shared_ptr<FireTVDevice> FireTVFinder::deviceWithUUID(const QString& uuid) const
{
    return devices_.read([&](const List& list) {
        return first(list, [&](const FireTVDevice& d) { return d.uuid() == uuid; });
    });
}

std::shared_ptr<FireTVDevice> FireTVFinder::deviceWithHost(const QString& host) const
{
    return devices_.read([&](const List& list) {
        return first(list, [&](const FireTVDevice& d) { return d.host() == host; });
    });
}

std::shared_ptr<FireTVDevice> FireTVFinder::deviceWithFriendlyName(const QString& name) const
{
    return devices_.read([&](const List& list) {
        return first(list, [&](const FireTVDevice& d) { return d.friendlyName() == name; });
    });
}

std::shared_ptr<FireTVDevice> FireTVFinder::deviceForPeerAddress(const QString& address) const
{
    return devices_.read([&](const List& list) {
        return first(list, [&](const FireTVDevice& d) { return d.acceptsPeerAddress(address); });
    });
}

std::vector<std::shared_ptr<FireTVDevice>> FireTVFinder::fireTVDevices() const
{
    return devices_.snapshot();
}

void FireTVFinder::resetDeviceList()
{
    const List former = devices_.with([](List& list) { return std::exchange(list, {}); });
    for (const auto& entry : former)
        if (const auto uuid = entry->uuid()) RendererRegistration::removeDeviceWithUUID(*uuid);
}

void FireTVFinder::FireTVDeviceDetected(const std::shared_ptr<FireTVDevice>& device, bool)
{
    if (!device) return;
    const bool appended = devices_.with([&](List& list) {
        if (sameTelevision(list, device->friendlyName(), device->host())) return false;
        list.push_back(device);
        return true;
    });
    if (appended) RendererRegistration::addMediaRenderer(device);
}

void FireTVFinder::FireTVDeviceRemoved(const std::shared_ptr<FireTVDevice>& device)
{
    if (!device) return;
    devices_.with([&](List& list) { std::erase(list, device); });
    if (const auto uuid = device->uuid()) RendererRegistration::removeDeviceWithUUID(*uuid);
}

void FireTVFinder::FireTVDeviceDidBecomeActive(const std::shared_ptr<FireTVDevice>& device)
{
    if (device && device->dlnaUuid()) device->setIsActiveFireTVDevice(true);
}
