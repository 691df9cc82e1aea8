#include "ORNXModel/ORNXMediaFiltering.h"

#include <algorithm>

#include "ORNXCommon/ORNXArrayAdditions.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/MediaItems/ORNXMediaItemListProto.h"
#include "ORNXModel/renderers/ORNXPlayerDevice.h"
#include "platform/Settings.h"

namespace {

using DeviceRef = ORNXMediaFiltering::DeviceRef;
using DeviceList = ORNXMediaFiltering::DeviceList;

bool setContains(const DeviceList& set, const ORNXPlayerDevice* device)
{
    return std::any_of(set.begin(), set.end(), [device](const DeviceRef& d) { return d.get() == device; });
}

void setInsert(DeviceList& set, const DeviceRef& device)
{
    if (!setContains(set, device.get())) set.push_back(device);
}

void setUnite(DeviceList& set, const DeviceList& other)
{
    for (const DeviceRef& device : other) setInsert(set, device);
}

}  // namespace

ORNXMediaFiltering& ORNXMediaFiltering::sharedORNXMediaFiltering()
{
    static auto* instance = new ORNXMediaFiltering(orv::Settings::standard());  // lives for the process
    return *instance;
}

ORNXMediaFiltering::ORNXMediaFiltering(orv::Settings& settings) : settings_(settings)
{
    settings_.registerDefaults({{kKnownPlayerDevicesKey, QVariantList()}});
    loadKnownUUIDs();
}

// ---- known UUIDs

void ORNXMediaFiltering::loadKnownUUIDs()
{
    orv::MutexLock lock(mutex_);
    knownUUIDs_.clear();
    for (const QVariant& entry : settings_.arrayValue(kKnownPlayerDevicesKey)) {
        if (entry.typeId() != QMetaType::QString) continue;
        if (knownUUIDs_.size() >= kMaxKnownPlayerDevices) break;
        knownUUIDs_.append(entry.toString());
    }
}

QStringList ORNXMediaFiltering::knownUUIDs() const
{
    orv::MutexLock lock(mutex_);
    return knownUUIDs_;
}

void ORNXMediaFiltering::storeKnownUUIDs()
{
    orv::MutexLock lock(mutex_);
    storeKnownUUIDsLocked();
}

// Written under the lock, so the stored list is the newest one.
void ORNXMediaFiltering::storeKnownUUIDsLocked()
{
    QVariantList values;
    values.reserve(knownUUIDs_.size());
    for (const QString& uuid : knownUUIDs_) values.append(uuid);
    settings_.setValue(kKnownPlayerDevicesKey, values);
}

void ORNXMediaFiltering::rememberUUID(const QString& uuid)
{
    knownUUIDs_.append(uuid);
    // Over the cap, drop first the entries not seen in this run, from the end of the
    // remembered order (the front holds the devices used last), then any but the new one.
    while (knownUUIDs_.size() > kMaxKnownPlayerDevices) {
        qsizetype victim = -1;
        for (qsizetype i = knownUUIDs_.size() - 2; i >= 0 && victim < 0; --i) {
            if (!seenThisRun_.contains(knownUUIDs_.at(i))) victim = i;
        }
        if (victim < 0) victim = knownUUIDs_.size() - 2;
        ORNXLog(this, QStringLiteral("Known player devices over %1 entries, forgetting %2")
                          .arg(kMaxKnownPlayerDevices)
                          .arg(knownUUIDs_.at(victim)));
        knownUUIDs_.removeAt(victim);
    }
    storeKnownUUIDsLocked();
}

// ---- registration

void ORNXMediaFiltering::registerCapabilities(const ORNXCodecList& values, const DeviceRef& device,
                                              CodecDictionary& dict)
{
    for (const ORNXCodecRef& codec : values) {
        if (codec) setInsert(dict[codec], device);
    }
}

void ORNXMediaFiltering::registerCapabilities(const QStringList& values, const DeviceRef& device,
                                              StringDictionary& dict)
{
    for (const QString& value : values) setInsert(dict[value], device);
}

void ORNXMediaFiltering::unregisterCapabilities(const ORNXCodecList& values, const DeviceRef& device,
                                                CodecDictionary& dict)
{
    for (const ORNXCodecRef& codec : values) {
        auto it = dict.find(codec);
        if (it == dict.end()) continue;
        std::erase_if(it->second, [&](const DeviceRef& d) { return d.get() == device.get(); });
        if (it->second.empty()) dict.erase(it);
    }
}

void ORNXMediaFiltering::unregisterCapabilities(const QStringList& values, const DeviceRef& device,
                                                StringDictionary& dict)
{
    for (const QString& value : values) {
        auto it = dict.find(value);
        if (it == dict.end()) continue;
        std::erase_if(it->second, [&](const DeviceRef& d) { return d.get() == device.get(); });
        if (it->second.empty()) dict.erase(it);
    }
}

QString ORNXMediaFiltering::describe(const DeviceList& devices) const
{
    QStringList names;
    for (const DeviceRef& device : devices) names.append(device->description());
    return ORNXArrayAdditions::descriptionsOfItemsInOneLine(names);
}

// Names the one device and counts the others: a list that grows with every device would make
// the log grow with the square of the devices on a LAN that floods us with them.
void ORNXMediaFiltering::logRegistration(const char* verb, const DeviceRef& device) const
{
    ORNXLog(this,
            ORNXLogText::lines(
                {QStringLiteral("PlayOut device %1: %2").arg(QLatin1String(verb), device->description()),
                 QStringLiteral("supported codecs:"),
                 ORNXArrayAdditions::descriptionsOfItemsInOneLine(
                     ORNXCodec::codecStringsArrayWithCodecArray(device->supportedCodecs())),
                 QStringLiteral("supported containers:"),
                 ORNXArrayAdditions::descriptionsOfItemsInOneLine(
                     device->supportedContainers().value_or(QStringList())),
                 QStringLiteral("supported protocols:"),
                 ORNXArrayAdditions::descriptionsOfItemsInOneLine(
                     device->supportedProtocols().value_or(QStringList())),
                 QStringLiteral("registered devices: %1").arg(registeredPlayerDevices_.size())}));
}

void ORNXMediaFiltering::registerPlayerDevice(const DeviceRef& device)
{
    if (!device) {
        ORNXLog(this, QStringLiteral("registerPlayerDevice: no device given"));
        return;
    }
    orv::MutexLock lock(mutex_);
    registerCapabilities(device->supportedCodecs(), device, playableCodecs_);
    registerCapabilities(device->supportedContainers().value_or(QStringList()), device, playableContainers_);
    registerCapabilities(device->supportedProtocols().value_or(QStringList()), device, playableProtocols_);

    const std::optional<QString> uuid = device->uuid();
    std::optional<qsizetype> insertion;
    if (uuid) {
        seenThisRun_.insert(*uuid);
        if (knownUUIDs_.contains(*uuid)) {
            if (!registeredPlayerDevices_.empty()) {
                size_t k = 0;
                std::optional<QString> expected = registeredPlayerDevices_.front()->uuid();
                for (const QString& known : knownUUIDs_) {
                    if (known == *uuid) {
                        insertion = static_cast<qsizetype>(k);
                        break;
                    }
                    if (known == expected) {
                        ++k;
                        if (k == registeredPlayerDevices_.size()) break;
                        expected = registeredPlayerDevices_.at(k)->uuid();
                    }
                }
            }
        } else {
            rememberUUID(*uuid);
        }
    }
    if (insertion)
        registeredPlayerDevices_.insert(registeredPlayerDevices_.begin() + *insertion, device);
    else
        registeredPlayerDevices_.push_back(device);
    logRegistration("registered", device);
}

void ORNXMediaFiltering::unregisterPlayerDevice(const DeviceRef& device)
{
    if (!device) return;
    orv::MutexLock lock(mutex_);
    unregisterCapabilities(device->supportedCodecs(), device, playableCodecs_);
    unregisterCapabilities(device->supportedContainers().value_or(QStringList()), device,
                           playableContainers_);
    unregisterCapabilities(device->supportedProtocols().value_or(QStringList()), device, playableProtocols_);
    const size_t removed =
        std::erase_if(registeredPlayerDevices_, [&](const DeviceRef& d) { return d == device; });
    if (removed == 0)
        ORNXLog(this, QStringLiteral("PlayOut device was not registered: %1").arg(device->description()));
    ORNXLog(this, QStringLiteral("PlayOut device unregistered: %1").arg(device->description()));
}

void ORNXMediaFiltering::updatePlayerDevice(const DeviceRef& device)
{
    if (!device) return;
    orv::MutexLock lock(mutex_);
    const ORNXCodecList codecs = device->supportedCodecs();
    unregisterCapabilities(codecs, device, playableCodecs_);
    registerCapabilities(codecs, device, playableCodecs_);
    const QStringList containers = device->supportedContainers().value_or(QStringList());
    unregisterCapabilities(containers, device, playableContainers_);
    registerCapabilities(containers, device, playableContainers_);
    const QStringList protocols = device->supportedProtocols().value_or(QStringList());
    unregisterCapabilities(protocols, device, playableProtocols_);
    registerCapabilities(protocols, device, playableProtocols_);
    logRegistration("updated", device);
}

void ORNXMediaFiltering::setLastUsedPlayerDevice(const DeviceRef& device)
{
    if (!device) return;
    orv::MutexLock lock(mutex_);
    std::erase_if(registeredPlayerDevices_, [&](const DeviceRef& d) { return d == device; });
    registeredPlayerDevices_.insert(registeredPlayerDevices_.begin(), device);
    if (const std::optional<QString> uuid = device->uuid()) {
        seenThisRun_.insert(*uuid);
        knownUUIDs_.removeAll(*uuid);
        knownUUIDs_.prepend(*uuid);
        while (knownUUIDs_.size() > kMaxKnownPlayerDevices) knownUUIDs_.removeLast();
    }
    storeKnownUUIDsLocked();
    ORNXLog(this, describe(registeredPlayerDevices_));
}

ORNXMediaFiltering::DeviceList ORNXMediaFiltering::playerDevices() const
{
    orv::MutexLock lock(mutex_);
    return registeredPlayerDevices_;
}

ORNXMediaFiltering::CodecDictionary ORNXMediaFiltering::playableCodecs() const
{
    orv::MutexLock lock(mutex_);
    return playableCodecs_;
}

// ---- queries

ORNXMediaFiltering::DeviceList ORNXMediaFiltering::orderedListOfPlayerDevicesInSet(
    const DeviceList* set) const
{
    DeviceList ordered;
    if (!set) return ordered;
    for (const DeviceRef& device : registeredPlayerDevices_) {
        if (ordered.size() == set->size()) break;
        if (setContains(*set, device.get())) ordered.push_back(device);
    }
    return ordered;
}

ORNXMediaFiltering::DeviceList ORNXMediaFiltering::playerDevicesCapableOfPlayingCodec(
    const ORNXCodecRef& codec) const
{
    orv::MutexLock lock(mutex_);
    auto it = playableCodecs_.find(codec);
    return orderedListOfPlayerDevicesInSet(it == playableCodecs_.end() ? nullptr : &it->second);
}

ORNXMediaFiltering::DeviceList ORNXMediaFiltering::playerDevicesCapableOfPlayingMediaItem(
    const ORNXMediaItem& item) const
{
    orv::MutexLock lock(mutex_);
    DeviceList result;
    ORNXCodecList codecs;
    for (const ORNXMediaItemResourceRef& res : item.resourceList()) {
        if (!res || !res->codec()) continue;
        codecs.push_back(res->codec());
        if (auto it = playableCodecs_.find(res->codec()); it != playableCodecs_.end())
            setUnite(result, it->second);
    }
    ORNXLog(this,
            ORNXLogText::lines({QStringLiteral("Players capable of playing \"%1\" (required codecs: %2):")
                                    .arg(item.title().value_or(QStringLiteral("(null)")),
                                         ORNXArrayAdditions::descriptionsOfItemsInOneLine(
                                             ORNXCodec::codecStringsArrayWithCodecArray(codecs))),
                                describe(result)}));
    return orderedListOfPlayerDevicesInSet(&result);
}

ORNXMediaFiltering::DeviceList ORNXMediaFiltering::playerDevicesCapableOfPlayingMediaItemByExt(
    const ORNXMediaItem& item) const
{
    orv::MutexLock lock(mutex_);
    DeviceList result;
    for (const ORNXMediaItemResourceRef& res : item.resourceList()) {
        if (!res) continue;
        const std::optional<QString> container = item.containerForResource(*res);
        if (!container) continue;
        if (auto it = playableContainers_.find(container->toLower()); it != playableContainers_.end())
            setUnite(result, it->second);
    }
    return orderedListOfPlayerDevicesInSet(&result);
}

ORNXMediaFiltering::DeviceList ORNXMediaFiltering::playerDevicesCapableOfPlayingMediaItem(
    const ORNXMediaItem& item, int32_t filterBy) const
{
    return filterBy == 1 ? playerDevicesCapableOfPlayingMediaItemByExt(item)
                         : playerDevicesCapableOfPlayingMediaItem(item);
}

ORNXMediaFiltering::DeviceList ORNXMediaFiltering::playerDevicesOfType(int32_t deviceType) const
{
    orv::MutexLock lock(mutex_);
    DeviceList result;
    for (const DeviceRef& device : registeredPlayerDevices_) {
        if (device->deviceType() == deviceType) result.push_back(device);
    }
    return result;
}

QString ORNXMediaFiltering::titleOfPlayerDevice(const ORNXPlayerDevice& device, const ORNXMediaItem& item)
{
    // Video, audio and their streams can also go to AirPlay from a device of type 1.
    constexpr int32_t kAirPlayableTypes = 0x103;
    const QString name = device.name().value_or(QString());
    if (device.deviceType() == 1 && (item.mediaType() & kAirPlayableTypes))
        return QStringLiteral("%1 or AirPlay").arg(name);
    return name;
}

bool ORNXMediaFiltering::canPlayMediaItem(const ORNXMediaItem& item, const ORNXPlayerDevice& device)
{
    const ORNXCodecList supported = device.supportedCodecs();
    for (const ORNXMediaItemResourceRef& res : item.resourceList()) {
        if (res && res->codec() &&
            std::find(supported.begin(), supported.end(), res->codec()) != supported.end())
            return true;
    }
    return false;
}

std::optional<QStringList> ORNXMediaFiltering::ContainersListForPlayerDevice(const ORNXPlayerDevice& device)
{
    return device.supportedContainers();
}

bool ORNXMediaFiltering::CanPlayMediaItemByExt(const ORNXMediaItem& item, const DeviceRef& device)
{
    if (!device) return false;
    const ORNXMediaItemResourceRef best = bestResource(item.resourceList(), device);
    if (!best) return false;
    const std::optional<QString> container = item.containerForResource(*best);
    return container && CanPlayContainer(*container, *device);
}

bool ORNXMediaFiltering::CanPlayContainer(const QString& container, const ORNXPlayerDevice& device)
{
    const QStringList containers = device.supportedContainers().value_or(QStringList());
    return containers.contains(container, Qt::CaseInsensitive);
}

bool ORNXMediaFiltering::codecListContainsPlayableCodec(const ORNXCodecList& codecs) const
{
    orv::MutexLock lock(mutex_);
    for (const ORNXCodecRef& codec : codecs) {
        if (playableCodecs_.count(codec) > 0) return true;
    }
    return false;
}

// ---- list filtering

void ORNXMediaFiltering::filterMediaList(const ORNXMediaItemListProto& list, const ORNXPlayerDevice& device,
                                         bool withContainers, const FilterBlock& block)
{
    const ORNXMediaItemArray items = list.mediaItemList();
    bool stop = false;
    for (qsizetype i = 0; i < items.size() && !stop; ++i) {
        const ORNXMediaItemRef& item = items.at(i);
        if (!item) continue;
        if ((withContainers && item->resourceList().isEmpty()) || canPlayMediaItem(*item, device)) {
            if (block) block(item, i, &stop);
        }
    }
}

void ORNXMediaFiltering::filterForCurrentDevices(ORNXMediaItemListProto& list, bool withContainers) const
{
    orv::MutexLock lock(mutex_);
    const ORNXMediaItemArray items = list.mediaItemList();
    if (playableCodecs_.empty()) {
        list.setDeviceMediaItemList(items);
        return;
    }
    const int32_t mode = list.filterBy();
    if (mode == 0)
        ORNXLog(this, QStringLiteral("Filtering mediaItemList by CODECS"));
    else if (mode == 1)
        ORNXLog(this, QStringLiteral("Filtering mediaItemList by EXTENSION"));
    else if (mode == 2)
        ORNXLog(this, QStringLiteral("Filtering mediaItemList by DLNA"));

    ORNXMediaItemArray result;
    for (const ORNXMediaItemRef& item : items) {
        if (!item) continue;
        bool keep = false;
        if (withContainers && item->mediaType() == ORNXMediaTypeContainer) {
            keep = true;
        } else if (mode == 0) {
            for (const ORNXMediaItemResourceRef& res : item->resourceList()) {
                if (res && res->codec() && playableCodecs_.count(res->codec())) {
                    keep = true;
                    break;
                }
            }
        } else if (mode == 1) {
            for (const ORNXMediaItemResourceRef& res : item->resourceList()) {
                const std::optional<QString> container =
                    res ? item->containerForResource(*res) : std::nullopt;
                if (container && playableContainers_.count(container->toLower())) {
                    ORNXLog(this, QStringLiteral("we can play item by extension"));
                    keep = true;
                    break;
                }
            }
            if (!keep) ORNXLog(this, QStringLiteral("we can NOT play item by extension"));
        } else if (mode == 2) {
            keep = true;
        }
        if (keep) result.append(item);
    }
    list.setDeviceMediaItemList(result);
}

void ORNXMediaFiltering::filterMatchingQuery(ORNXMediaItemListProto& list,
                                             const std::optional<QString>& queryString,
                                             const MatchMethod& matchMethod)
{
    const std::optional<ORNXMediaItemArray> source = list.deviceMediaItemList();
    if (queryString && queryString->isEmpty()) {
        list.setSearchMediaItemList(source);
        return;
    }
    ORNXMediaItemArray kept;
    if (queryString && source && matchMethod) {
        const QStringList words = queryString->split(u' ');
        for (const ORNXMediaItemRef& item : *source) {
            for (const QString& word : words) {
                if (matchMethod(word, item)) {
                    kept.append(item);
                    break;
                }
            }
        }
    }
    list.setSearchMediaItemList(kept);
}
