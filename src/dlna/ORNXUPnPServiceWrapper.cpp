#include "dlna/ORNXUPnPServiceWrapper.h"

#include <QDateTime>
#include <algorithm>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "dlna/UPnPManager.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"

namespace {
const QString kLocation = QStringLiteral("Location");
const QString kModelName = QStringLiteral("ModelName");
const QString kFriendlyName = QStringLiteral("FriendlyName");
const QString kRememberedAt = QStringLiteral("RememberedAt");
const QString kFailedInspections = QStringLiteral("FailedInspections");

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
}

ORNXUPnPServiceWrapper::~ORNXUPnPServiceWrapper()
{
    upnpManager_->StopUPnP();
    queue_.reset();        // joins the queue; an inspection answer after this finds it gone
    upnpManager_.reset();  // stops the stack
}

void ORNXUPnPServiceWrapper::start()
{
    upnpManager_->StartUPnP(addressProvider_());
    started_ = true;
    ORNXLog(this, QStringLiteral("[UPnPManager] started."));
    queue_->async([this] {
        libraryRetryNs_ = kFirstLibraryRetryNs;
        keepStackStarted();
    });
    // The start's own search is on its way: a search asked meanwhile joins it.
    searchQueued_ = true;
    queue_->async([this] {
        // The remembered devices first: the search goes out once each has answered or failed,
        // or after a short head start, whichever comes first.
        const uint64_t generation = ++startGeneration_;
        auto left = std::make_shared<int>(0);
        *left = inspectRememberedDevices([this, generation, left] {
            if (--*left == 0) startSearch(generation);
        });
        if (*left == 0) return startSearch(generation);
        queue_->after(kKnownDevicesHeadStartNs, [this, generation] { startSearch(generation); });
    });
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
    if (!started_) return;
    keepStackStarted();
    upnpManager_->SearchRenderers();
}

void ORNXUPnPServiceWrapper::keepStackStarted()
{
    if (!started_) return;
    // A new address: the stack moves there. An address that was not usable yet (a link that
    // is still coming up, an IPv6 address still being checked for duplicates): tried again.
    const QString address = addressProvider_();
    if (!address.isEmpty()) {
        if (address != upnpManager_->interfaceAddress() || !upnpManager_->controlPoint()->isStarted())
            upnpManager_->StartUPnP(address);
        else
            upnpManager_->StartLibraryIfNeeded();
    }
    if (upnpManager_->isStarted() || libraryRetryArmed_) return;
    // Not started yet: again after a pause that grows up to its cap, so that a machine that
    // stays off the network writes a line a minute and not more.
    libraryRetryArmed_ = true;
    const int64_t delay = libraryRetryNs_;
    libraryRetryNs_ = std::min(libraryRetryNs_ * 2, kMaxLibraryRetryNs);
    ORNXLog(this,
            QStringLiteral("[UPnPManager] the UPnP stack is not started on \"%1\"; trying again in %2 s")
                .arg(address)
                .arg(delay / 1'000'000'000));
    queue_->after(delay, [this] {
        libraryRetryArmed_ = false;
        keepStackStarted();
        // The searches sent while it was down went nowhere.
        if (upnpManager_->isStarted()) {
            ORNXLog(this, QStringLiteral("[UPnPManager] searching for Media Renderers..."));
            upnpManager_->SearchRenderers();
        }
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
        entry.insert(kRememberedAt, QDateTime::currentDateTimeUtc());
        entry.insert(kFailedInspections, 0);
        rememberedDevices_.insert(uuid, entry);
        // Only the newest are kept.
        while (rememberedDevices_.size() > kMaxRememberedDevices) {
            auto oldest = rememberedDevices_.begin();
            for (auto it = rememberedDevices_.begin(); it != rememberedDevices_.end(); ++it)
                if (it.value().toMap().value(kRememberedAt).toDateTime() <
                    oldest.value().toMap().value(kRememberedAt).toDateTime())
                    oldest = it;
            rememberedDevices_.erase(oldest);
        }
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
        upnpManager_->InspectDeviceAt(location, uuid, [this, queue, uuid, inspected](bool described) {
            if (auto alive = queue.lock())
                alive->async([this, uuid, described, inspected] {
                    noteInspection(uuid, described);
                    if (inspected) inspected();
                });
        });
    }
    return count;
}

void ORNXUPnPServiceWrapper::noteInspection(const QString& uuid, bool described)
{
    auto it = rememberedDevices_.find(uuid);
    if (it == rememberedDevices_.end()) return;
    QVariantMap entry = it.value().toMap();
    const int failures = described ? 0 : entry.value(kFailedInspections).toInt() + 1;
    if (failures >= kMaxFailedInspections) {
        ORNXLog(this, QStringLiteral("[UPnPManager] forgetting %1: not found %2 times in a row")
                          .arg(uuid)
                          .arg(failures));
        rememberedDevices_.erase(it);
    } else {
        entry.insert(kFailedInspections, failures);
        it.value() = entry;
    }
    save();
}

void ORNXUPnPServiceWrapper::save()
{
    orv::Settings::standard().setValue(knownDevicesKey(), rememberedDevices_);
}
