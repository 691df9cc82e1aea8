#include "dlna/ORNXUPnPServiceWrapper.h"

#include <QDateTime>
#include <algorithm>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "dlna/UPnPManager.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"

namespace {
const QString kLocation = QStringLiteral("Location");
const QString kModelName = QStringLiteral("ModelName");
const QString kFriendlyName = QStringLiteral("FriendlyName");
const QString kRememberedAt = QStringLiteral("RememberedAt");
const QString kUsedAt = QStringLiteral("UsedAt");

// The order in which entries leave when there are too many: only seen before used, then
// the oldest first.
std::pair<bool, QDateTime> keepRank(const QVariant& value)
{
    const QVariantMap entry = value.toMap();
    const bool used = entry.contains(kUsedAt);
    return {used, entry.value(used ? kUsedAt : kRememberedAt).toDateTime()};
}

QString knownDevicesKey()
{
    return QLatin1String(ORNXUPnPServiceWrapper::kKnownDevicesKey);
}
}  // namespace

ORNXUPnPServiceWrapper& ORNXUPnPServiceWrapper::sharedUPnPServiceWrapper()
{
    static auto* wrapper = new ORNXUPnPServiceWrapper();  // thread-safe first use
    return *wrapper;
}

void ORNXUPnPServiceWrapper::initialize()
{
    orv::Settings::standard().registerDefaults({{knownDevicesKey(), QVariantMap()}});
}

ORNXUPnPServiceWrapper::ORNXUPnPServiceWrapper(std::function<QString()> addressProvider)
    : addressProvider_(std::move(addressProvider)), upnpManager_(std::make_unique<UPnPManager>())
{
    if (!addressProvider_) addressProvider_ = [] { return ORNXNetworking::instance().wifiIPAddress(); };
    initialize();
    rememberedDevices_ = orv::Settings::standard().dictionaryValue(knownDevicesKey());
    queue_ = std::make_shared<orv::SerialQueue>(QStringLiteral("com.orvantide.upnpmanager"));
    orv::NotificationCenter::defaultCenter().addObserver(this, ORNXNetworkingWiFiIPAddressChangedNotification,
                                                         [this](const orv::Notification&) {
                                                             if (started_) onAddressChange();
                                                         });
}

ORNXUPnPServiceWrapper::~ORNXUPnPServiceWrapper()
{
    orv::NotificationCenter::defaultCenter().removeObserver(this);
    upnpManager_->StopUPnP();
    queue_.reset();        // joins the queue; an inspection answer after this finds it gone
    upnpManager_.reset();  // stops the stack
}

void ORNXUPnPServiceWrapper::start()
{
    if (const QString address = addressProvider_(); !address.isEmpty()) upnpManager_->StartUPnP(address);
    started_ = true;
    ORNXLog(this, QStringLiteral("[UPnPManager] started."));
    // The start's own search is on its way: a search asked meanwhile joins it.
    searchQueued_ = true;
    queue_->async([this] {
        libraryRetryNs_ = kFirstLibraryRetryNs;
        libraryRetries_ = 0;
        discoveryWaits_ = true;
        if (keepStackStarted()) beginDiscovery();
    });
}

void ORNXUPnPServiceWrapper::beginDiscovery()
{
    discoveryWaits_ = false;
    // The remembered devices first: the search goes out once each has answered or failed,
    // or after a short head start, whichever comes first.
    const uint64_t generation = ++startGeneration_;
    auto left = std::make_shared<int>(0);
    *left = inspectRememberedDevices([this, generation, left] {
        if (--*left == 0) startSearch(generation);
    });
    if (*left == 0) return startSearch(generation);
    queue_->after(knownDevicesHeadStartNs_, [this, generation] { startSearch(generation); });
}

void ORNXUPnPServiceWrapper::startSearch(uint64_t generation)
{
    if (generation != startGeneration_ || startSearchSent_ == generation) return;
    startSearchSent_ = generation;
    ORNXLog(this, QStringLiteral("[UPnPManager] searching for Media Renderers..."));
    search();
}

void ORNXUPnPServiceWrapper::lookForKnownDevices()
{
    queue_->async([this] { inspectRememberedDevices(); });
}

void ORNXUPnPServiceWrapper::searchForRenderers()
{
    ORNXLog(this, QStringLiteral("[UPnPManager] searching for Media Renderers..."));
    // Before the start (the address monitor's first report reloads the registry while the
    // services start) nothing is searched: the start inspects the remembered devices first
    // and then sends the one set of searches.
    if (!started_) {
        ORNXLog(this, QStringLiteral("[UPnPManager] not started: the search waits for the start"));
        return;
    }
    // One set of searches that has not gone out yet serves every request made meanwhile.
    if (searchQueued_.exchange(true)) return;
    queue_->async([this] { search(); });
}

void ORNXUPnPServiceWrapper::search()
{
    searchQueued_ = false;
    // A stack that is not started searches once it is (with the remembered devices first).
    if (!keepStackStarted()) return;
    if (discoveryWaits_) return beginDiscovery();
    upnpManager_->SearchRenderers();
}

bool ORNXUPnPServiceWrapper::keepStackStarted()
{
    if (!started_) return false;
    // A new address: the stack moves there. An address that was not usable yet (a link that
    // is still coming up, an IPv6 address still being checked for duplicates): tried again.
    const QString address = addressProvider_();
    if (!address.isEmpty() && (address != upnpManager_->interfaceAddress() || !upnpManager_->isStarted()))
        upnpManager_->StartUPnP(address);
    if (upnpManager_->isStarted()) {
        libraryRetryNs_ = kFirstLibraryRetryNs;
        libraryRetries_ = 0;
        return true;
    }
    // What it would have found and searched meanwhile is looked for once it runs.
    discoveryWaits_ = true;
    if (libraryRetryArmed_) return false;
    // Again after a pause that grows up to its cap, so that a machine that stays off the
    // network writes a line a minute and not more. An address change starts over at once.
    libraryRetryArmed_ = true;
    const int64_t delay = libraryRetryNs_;
    if (++libraryRetries_ >= kQuickLibraryRetries)
        libraryRetryNs_ = std::min(libraryRetryNs_ * 2, kMaxLibraryRetryNs);
    ORNXLog(this,
            QStringLiteral("[UPnPManager] the UPnP stack is not started on \"%1\"; trying again in %2 s")
                .arg(address, QString::number(double(delay) / 1e9)));
    queue_->after(delay, [this, generation = retryGeneration_] {
        if (generation != retryGeneration_) return;  // an address change tried meanwhile
        libraryRetryArmed_ = false;
        if (keepStackStarted() && discoveryWaits_) beginDiscovery();
    });
    return false;
}

void ORNXUPnPServiceWrapper::onAddressChange()
{
    queue_->async([this] {
        // A link that just came up, or a new address: tried now, and while it is still being
        // readied (its IPv6 address checked for duplicates), again after the shortest pause.
        libraryRetryNs_ = kFirstLibraryRetryNs;
        libraryRetries_ = 0;
        libraryRetryArmed_ = false;
        ++retryGeneration_;
        if (keepStackStarted() && discoveryWaits_) beginDiscovery();
    });
}

void ORNXUPnPServiceWrapper::stopLookingForRenderers()
{
    // Searches are one-shot; nothing repeats them that would need cancelling.
    ORNXLog(this, QStringLiteral("[UPnPManager] stopped further m-search requests"));
}

void ORNXUPnPServiceWrapper::stop()
{
    started_ = false;
    upnpManager_->StopUPnP();
    queue_->sync([this] {
        save();
        orv::Settings::standard().synchronize();
    });
    ORNXLog(this, QStringLiteral("[UPnPManager] stopped."));
}

ORNXMediaController* ORNXUPnPServiceWrapper::mediaController() const
{
    return upnpManager_->GetMediaController();
}

void ORNXUPnPServiceWrapper::inspectDeviceFromPortScannerWithUUID(const QString& uuid, const QString& url)
{
    ORNXLog(this, QStringLiteral("INSPECTING DEVICE WITH UUID %1 on %2 IN USW").arg(uuid, url));
    upnpManager_->InspectDeviceAt(url, uuid);
}

void ORNXUPnPServiceWrapper::rememberUPnPDeviceWithUUID(const std::optional<QString>& uuid,
                                                        const std::optional<QString>& location,
                                                        const std::optional<QString>& modelName,
                                                        const std::optional<QString>& friendlyName)
{
    if (!uuid) return;
    queue_->async([this, uuid = *uuid, location, modelName, friendlyName] {
        // The values in this order, up to the first absent one.
        QVariantMap entry;
        const std::pair<QString, std::optional<QString>> values[] = {
            {kLocation, location}, {kModelName, modelName}, {kFriendlyName, friendlyName}};
        for (const auto& [key, value] : values) {
            if (!value) break;
            entry.insert(key, *value);
        }
        entry.insert(kRememberedAt, orv::wallNow());
        if (const QVariant usedAt = rememberedDevices_.value(uuid).toMap().value(kUsedAt); usedAt.isValid())
            entry.insert(kUsedAt, usedAt);
        rememberedDevices_.insert(uuid, entry);
        while (rememberedDevices_.size() > kMaxRememberedDevices) {
            auto first = rememberedDevices_.begin();
            for (auto it = rememberedDevices_.begin(); it != rememberedDevices_.end(); ++it)
                if (keepRank(it.value()) < keepRank(first.value())) first = it;
            ORNXLog(this, QStringLiteral("[UPnPManager] more than %1 remembered devices: forgetting %2 (%3)")
                              .arg(kMaxRememberedDevices)
                              .arg(first.key(), first.value().toMap().value(kFriendlyName).toString()));
            rememberedDevices_.erase(first);
        }
        save();
    });
}

void ORNXUPnPServiceWrapper::markUPnPDeviceUsed(const QString& uuid)
{
    if (uuid.isEmpty()) return;
    queue_->async([this, uuid] {
        // Once a run is enough for the order; not every action needs to write the settings.
        if (usedThisRun_.contains(uuid)) return;
        const auto it = rememberedDevices_.find(uuid);
        if (it == rememberedDevices_.end() || it.value().typeId() != QMetaType::QVariantMap) return;
        QVariantMap entry = it.value().toMap();
        entry.insert(kUsedAt, orv::wallNow());
        it.value() = entry;
        usedThisRun_.insert(uuid);
        save();
    });
}

QVariantMap ORNXUPnPServiceWrapper::rememberedDevices() const
{
    QVariantMap copy;
    queue_->sync([&] { copy = rememberedDevices_; });
    return copy;
}

int ORNXUPnPServiceWrapper::inspectRememberedDevices(std::function<void()> inspected)
{
    int count = 0;
    for (auto it = rememberedDevices_.cbegin(); it != rememberedDevices_.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap entry = it.value().toMap();
        const QString uuid = it.key();
        const QString location = entry.value(kLocation).toString();
        ORNXLog(this,
                QStringLiteral("[UPnPManager] inspecting a known device with UUID:%1 (modelName = \"%2\", "
                               "friendlyName = \"%3\") at %4. ")
                    .arg(uuid, entry.value(kModelName).toString(), entry.value(kFriendlyName).toString(),
                         location));
        if (location.isEmpty()) continue;
        ++count;
        std::weak_ptr<orv::SerialQueue> queue = queue_;
        // A device that does not answer stays remembered: it may be switched off.
        upnpManager_->InspectDeviceAt(location, uuid, [queue, inspected](bool) {
            if (!inspected) return;
            if (auto alive = queue.lock()) alive->async(inspected);
        });
    }
    return count;
}

void ORNXUPnPServiceWrapper::save()
{
    orv::Settings::standard().setValue(knownDevicesKey(), rememberedDevices_);
}
