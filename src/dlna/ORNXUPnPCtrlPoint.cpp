#include "dlna/ORNXUPnPCtrlPoint.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXLog.h"
#include "dlna/ORNXSsdpMessage.h"
#include "dlna/ORNXUPnPConstants.h"
#include "dlna/ORNXUPnPCtrlPointListener.h"
#include "dlna/ORNXUPnPDescriptionParser.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

namespace {
// Multicast hops of our M-SEARCH: the UPnP default, enough for one LAN.
constexpr int kMulticastTtl = 2;

const char* const kRemovableTypePrefixes[] = {
    "urn:schemas-upnp-org:device:MediaRenderer:", "urn:roku-com:device:player",
    "urn:dial-multiscreen-org:device:dial"};

int64_t leaseEnd(int leaseSeconds)
{
    return orv::nowNs() + int64_t(leaseSeconds) * 1'000'000'000;
}

void collectServices(const ORNXUPnPDeviceData::Ptr& device, std::vector<ORNXUPnPService*>& out)
{
    for (auto& service : device->services) out.push_back(&service);
    for (const auto& embedded : device->embeddedDevices) collectServices(embedded, out);
}

bool holds(const ORNXUPnPDeviceData::Ptr& root, const QString& uuid)
{
    return root->uuid == uuid || root->findEmbedded(uuid) != nullptr;
}

bool usable(const QUrl& location)
{
    return location.scheme() == QLatin1String("http") && !location.host().isEmpty();
}

// Another address than the known one: the device answers from elsewhere. Another path on the
// same host and port is the same device, which may name its description by several paths.
bool elsewhere(const QUrl& known, const QUrl& announced)
{
    return usable(announced) && (announced.host() != known.host() || announced.port(80) != known.port(80));
}
}  // namespace

std::shared_ptr<ORNXUPnPCtrlPoint> ORNXUPnPCtrlPoint::create(ORNXAnnouncementGuard::Limits guardLimits)
{
    return std::shared_ptr<ORNXUPnPCtrlPoint>(new ORNXUPnPCtrlPoint(guardLimits));
}

ORNXUPnPCtrlPoint::ORNXUPnPCtrlPoint(ORNXAnnouncementGuard::Limits guardLimits)
    : queue_(std::make_unique<orv::SerialQueue>(QStringLiteral("com.orvantide.upnpctrlpoint"))),
      guard_(guardLimits)
{
}

ORNXUPnPCtrlPoint::~ORNXUPnPCtrlPoint()
{
    Stop();
    queue_.reset();  // joins the thread: no handler runs after this
}

void ORNXUPnPCtrlPoint::AddListener(ORNXUPnPCtrlPointListener* listener)
{
    queue_->sync([&] { listeners_.push_back(listener); });
}

bool ORNXUPnPCtrlPoint::Start(const QString& interfaceAddress)
{
    Stop();
    bool started = false;
    queue_->sync([&] {
        QNetworkInterface networkInterface;
        for (const auto& candidate : QNetworkInterface::allInterfaces())
            for (const auto& entry : candidate.addressEntries())
                if (entry.ip() == QHostAddress(interfaceAddress)) networkInterface = candidate;
        if (!networkInterface.isValid()) {
            ORNXLog(this, QStringLiteral("[UPnP] no interface holds the address %1").arg(interfaceAddress));
            return;
        }
        auto* multicast = new QUdpSocket(queue_->context());
        auto* search = new QUdpSocket(queue_->context());
        const bool bound =
            multicast->bind(QHostAddress::AnyIPv4, kSsdpPort,
                            QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) &&
            multicast->joinMulticastGroup(QHostAddress(QLatin1String(kSsdpGroup)), networkInterface) &&
            search->bind(QHostAddress(interfaceAddress), 0);
        if (!bound) {
            ORNXLog(this, QStringLiteral("[UPnP] cannot open the SSDP sockets on %1: %2 %3")
                              .arg(interfaceAddress, multicast->errorString(), search->errorString()));
            delete multicast;
            delete search;
            return;
        }
        search->setMulticastInterface(networkInterface);
        search->setSocketOption(QAbstractSocket::MulticastTtlOption, kMulticastTtl);
        QObject::connect(multicast, &QUdpSocket::readyRead, multicast,
                         [this, multicast] { readSocket(multicast); });
        QObject::connect(search, &QUdpSocket::readyRead, search, [this, search] { readSocket(search); });
        multicastSocket_ = multicast;
        searchSocket_ = search;
        interfaceAddress_ = interfaceAddress;
        started = true;
    });
    return started;
}

void ORNXUPnPCtrlPoint::Stop()
{
    if (!queue_) return;
    queue_->sync([&] {
        ++generation_;
        delete multicastSocket_;
        delete searchSocket_;
        multicastSocket_ = nullptr;
        searchSocket_ = nullptr;
        // A fetch left running would hold its request (and itself) until its time-out.
        for (const auto& [uuid, inspection] : inspections_)
            if (auto fetch = inspection->fetch.lock()) fetch->cancel();
        pending_.clear();
        inspections_.clear();
    });
}

bool ORNXUPnPCtrlPoint::isStarted() const
{
    bool started = false;
    queue_->sync([&] { started = searchSocket_ != nullptr; });
    return started;
}

void ORNXUPnPCtrlPoint::Search(const QString& target, int mx)
{
    const QByteArray request =
        ORNXSsdpMessage::searchRequest(target, mx, ORNXUPnPConstants::GetDefaultUserAgent());
    queue_->async([this, request] {
        if (!searchSocket_) return;
        if (searchSocket_->writeDatagram(request, QHostAddress(QLatin1String(kSsdpGroup)), kSsdpPort) < 0)
            ORNXLog(this, QStringLiteral("[UPnP] M-SEARCH not sent: %1").arg(searchSocket_->errorString()));
    });
}

void ORNXUPnPCtrlPoint::InspectDevice(const QUrl& location, const QString& uuid, int leaseSeconds,
                                      InspectionDone done)
{
    auto self = weak_from_this();
    queue_->async([self, location, uuid, leaseSeconds, done = std::move(done)]() mutable {
        if (auto me = self.lock())
            me->onAnnouncement(uuid, location, leaseSeconds, QString(), std::move(done));
    });
}

void ORNXUPnPCtrlPoint::IgnoreUUID(const QString& uuid)
{
    queue_->async([this, uuid] { ignored_.insert(uuid); });
}

void ORNXUPnPCtrlPoint::readSocket(QUdpSocket* socket)
{
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(ORNXSsdpMessage::kMaxDatagramBytes + 1);
        if (datagram.data().size() > ORNXSsdpMessage::kMaxDatagramBytes) continue;
        handleDatagram(datagram.data(), QHostAddress(datagram.senderAddress().toIPv4Address()).toString());
    }
}

void ORNXUPnPCtrlPoint::handleDatagram(const QByteArray& datagram, const QString& senderAddress)
{
    ORNX_DCHECK_ON(*queue_);
    const auto message = ORNXSsdpMessage::parse(datagram);
    if (!message || message->kind() == ORNXSsdpMessage::Kind::Search) return;
    const int lease = message->maxAge().value_or(ORNXUPnPConstants::GetDefaultDeviceLease());
    const QUrl location(QString::fromUtf8(message->header("LOCATION")));

    if (message->kind() == ORNXSsdpMessage::Kind::SearchResponse) {
        const auto result = ORNXSsdpMessage::checkSearchResponse(*message);
        if (result.code != ORNXSsdpMessage::kSuccess) {
            if (guard_.refused(senderAddress, orv::nowNs()))
                ORNXLog(this, QStringLiteral("[UPnP] search answer from %1 dropped (%2)")
                                  .arg(senderAddress, QString::number(result.code)));
            tellSummaries();
            return;
        }
        onAnnouncement(result.uuid, location, lease, senderAddress);
        return;
    }
    const QString uuid = ORNXSsdpMessage::uuidFromNotifyUsn(QString::fromUtf8(message->header("USN")));
    if (uuid.isEmpty()) return;
    const QByteArray nts = message->header("NTS");
    if (nts == "ssdp:byebye")
        onByeBye(uuid);
    else if (nts == "ssdp:alive")
        onAnnouncement(uuid, location, lease, senderAddress);
}

bool ORNXUPnPCtrlPoint::isKnown(const QString& uuid) const
{
    return knownRoot(uuid) != nullptr;
}

ORNXUPnPDeviceData::Ptr ORNXUPnPCtrlPoint::knownRoot(const QString& uuid) const
{
    return roots_.read([&](const std::vector<Root>& roots) -> ORNXUPnPDeviceData::Ptr {
        for (const auto& root : roots)
            if (holds(root.device, uuid)) return root.device;
        return nullptr;
    });
}

void ORNXUPnPCtrlPoint::onAnnouncement(const QString& uuid, const QUrl& location, int leaseSeconds,
                                       const QString& sender, InspectionDone done)
{
    ORNX_DCHECK_ON(*queue_);
    auto report = [&](bool described) {
        if (done) done(described);
    };
    if (uuid.isEmpty() || ignored_.count(uuid)) return report(true);
    // A known device renews its lease where it is. From another address (it came back there
    // without a goodbye) it renews nothing: it is inspected there, and the old entry is
    // replaced once the device is described there, or runs out.
    ORNXUPnPDeviceData::Ptr movedFrom;
    const bool renewed = roots_.with([&](std::vector<Root>& roots) {
        for (auto& root : roots) {
            if (!holds(root.device, uuid)) continue;
            if (!sender.isEmpty() && elsewhere(root.device->location, location)) {
                movedFrom = root.device;
                return false;
            }
            root.expiresNs = leaseEnd(leaseSeconds);
            return true;
        }
        return false;
    });
    if (renewed) return report(true);
    const QString locationKey = location.toString();
    if (pending_.count(locationKey)) return report(true);
    // A device new to us, or at a new address: the guard decides whether its address may have
    // it inspected now (an inspection we asked for is always made).
    const auto admitted = [&] {
        if (sender.isEmpty() || guard_.admit(sender, orv::nowNs())) return true;
        tellSummaries();
        return false;
    };
    if (pending_.count(uuid)) {
        // Being inspected: at the same place, nothing to do; elsewhere (a new address since it
        // was remembered), the answer is inspected there below, unless it cannot be.
        const auto it = inspections_.find(uuid);
        if (it == inspections_.end() || it->second->locationKey == locationKey || !usable(location) ||
            (!sender.isEmpty() && location.host() != sender))
            return report(true);
        if (!admitted()) return;
        ORNXLog(this,
                QStringLiteral("[UPnP] %1 answers from %2 while it is being inspected at %3: inspected there")
                    .arg(ORNXLogCut(uuid, kMaxLoggedPeerBytes), ORNXLogCut(locationKey, kMaxLoggedPeerBytes),
                         ORNXLogCut(it->second->locationKey, kMaxLoggedPeerBytes)));
        abandon(std::shared_ptr<Inspection>(it->second));
    } else if (!admitted()) {
        return;
    }
    if (!usable(location)) {
        tellFailure(
            sender, ORNXAnnouncementGuard::Failure::UnusableLocation,
            QStringLiteral("[UPnP] device %1 announced an unusable location \"%2\"")
                .arg(ORNXLogCut(uuid, kMaxLoggedPeerBytes), ORNXLogCut(locationKey, kMaxLoggedPeerBytes)));
        return report(false);
    }
    if (!sender.isEmpty() && location.host() != sender) {
        tellFailure(sender, ORNXAnnouncementGuard::Failure::LocationElsewhere,
                    QStringLiteral("[UPnP] description of %1 not fetched: its location host %2 is not the "
                                   "sender %3")
                        .arg(ORNXLogCut(uuid, kMaxLoggedPeerBytes),
                             ORNXLogCut(location.host(), kMaxLoggedPeerBytes), sender));
        return;
    }
    if (const QString reason = capReached(location.host(), !movedFrom); !reason.isEmpty()) {
        logDrop(uuid, location.host(), reason);
        return report(true);
    }
    if (movedFrom)
        ORNXLog(this, QStringLiteral("[UPnP] %1, known at %2, announces itself at %3: inspected there")
                          .arg(ORNXLogCut(uuid, kMaxLoggedPeerBytes),
                               ORNXLogCut(movedFrom->location.toString(), kMaxLoggedPeerBytes),
                               ORNXLogCut(locationKey, kMaxLoggedPeerBytes)));

    pending_.insert(uuid);
    pending_.insert(locationKey);
    auto inspection = std::make_shared<Inspection>();
    inspection->uuid = uuid;
    inspection->location = location;
    inspection->locationKey = locationKey;
    inspection->sender = sender;
    inspection->done = std::move(done);
    inspection->replaces = movedFrom;
    inspections_[uuid] = inspection;

    const uint64_t generation = generation_;
    auto self = weak_from_this();
    fetchFor(
        inspection, location,
        [self, inspection, generation, leaseSeconds, locationKey](const ORNXFetchResult& result) {
            auto me = self.lock();
            if (!me || me->generation_ != generation) return;
            me->pending_.erase(locationKey);
            if (!me->isCurrent(*inspection)) return;  // given up for one elsewhere
            if (result.error || result.response.statusCode != 200) {
                me->tellFailure(
                    inspection->sender, ORNXAnnouncementGuard::Failure::DescriptionNotFetched,
                    QStringLiteral("[UPnP] description of %1 not fetched: %2")
                        .arg(ORNXLogCut(inspection->uuid, kMaxLoggedPeerBytes),
                             result.error ? result.error->description()
                                          : QStringLiteral("status %1").arg(result.response.statusCode)));
                if (inspection->done) inspection->done(false);
                me->finishInspection(*inspection);
                return;
            }
            me->onDescription(inspection, result.body, result.response.headerValue("Application-URL"),
                              leaseSeconds);
        });
}

QString ORNXUPnPCtrlPoint::capReached(const QString& host, bool addsRoot)
{
    ORNX_DCHECK_ON(*queue_);
    if (pending_.size() >= 2 * size_t(kMaxPendingInspections))  // two keys per inspection
        return QStringLiteral("%1 inspections are running").arg(kMaxPendingInspections);
    int pendingAtHost = 0;
    for (const auto& [uuid, inspection] : inspections_) pendingAtHost += inspection->location.host() == host;
    if (pendingAtHost >= kMaxPendingInspectionsPerHost)
        return QStringLiteral("%1 inspections are running at its address").arg(pendingAtHost);
    // Those being inspected count as entries: each may become one.
    const auto entriesFull = [&]() -> QString {
        const auto [known, knownAtHost] = roots_.read([&](const std::vector<Root>& roots) {
            size_t atHost = 0;
            for (const auto& root : roots) atHost += root.device->location.host() == host;
            return std::pair(roots.size(), atHost);
        });
        if (addsRoot && known + inspections_.size() >= size_t(kMaxRootDevices))
            return QStringLiteral("%1 devices are known, %2 being inspected")
                .arg(known)
                .arg(inspections_.size());
        if (knownAtHost + size_t(pendingAtHost) >= size_t(kMaxRootDevicesPerHost))
            return QStringLiteral("%1 devices are known at its address, %2 being inspected")
                .arg(knownAtHost)
                .arg(pendingAtHost);
        return {};
    };
    if (entriesFull().isEmpty()) return {};
    checkLeases();  // a device whose lease ran out leaves its place now
    return entriesFull();
}

void ORNXUPnPCtrlPoint::logDrop(const QString& uuid, const QString& host, const QString& reason)
{
    ++dropsSinceLog_;
    const int64_t now = orv::nowNs();
    if (lastDropLogNs_ && now - *lastDropLogNs_ < kDropLogIntervalNs) return;
    ORNXLog(this, QStringLiteral("[UPnP] %1 at %2 not inspected: %3 (%4 announcements dropped since the last "
                                 "such line)")
                      .arg(ORNXLogCut(uuid, kMaxLoggedPeerBytes), ORNXLogCut(host, kMaxLoggedPeerBytes),
                           reason, QString::number(dropsSinceLog_)));
    lastDropLogNs_ = now;
    dropsSinceLog_ = 0;
}

void ORNXUPnPCtrlPoint::tellFailure(const QString& sender, ORNXAnnouncementGuard::Failure why,
                                    const QString& line, ORNXLogSite site)
{
    ORNX_DCHECK_ON(*queue_);
    if (sender.isEmpty() || guard_.failed(sender, why, orv::nowNs())) ORNXLog(this, line, false, site);
    tellSummaries();
}

void ORNXUPnPCtrlPoint::tellSummaries()
{
    ORNX_DCHECK_ON(*queue_);
    for (const QString& line : guard_.takeSummaries(orv::nowNs()))
        ORNXLogPaced(this, QStringLiteral("[UPnP] ") + line);
    if (summaryArmed_ || !guard_.pending()) return;
    summaryArmed_ = true;
    auto self = weak_from_this();
    queue_->after(ORNXAnnouncementGuard::kWindowNs, [self] {
        if (auto me = self.lock()) {
            me->summaryArmed_ = false;
            me->tellSummaries();
        }
    });
}

void ORNXUPnPCtrlPoint::fetchFor(const std::shared_ptr<Inspection>& inspection, const QUrl& url,
                                 std::function<void(const ORNXFetchResult&)> finished)
{
    ORNXFetchRequest request;
    request.request.setUrl(url);
    request.request.setRawHeader("User-Agent", ORNXUPnPConstants::GetDefaultUserAgent().toUtf8());
    ORNXFetchPolicy policy;
    policy.httpsOnly = false;
    policy.followRedirects = false;
    policy.maxBytes = ORNXUPnPDescriptionParser::kMaxDocumentBytes;
    policy.timeoutNs = kFetchTimeoutNs;
    policy.refusesLocalTargets = true;  // a device names the URL: never this machine
    ORNXFetcher::Handlers handlers;
    handlers.finished = std::move(finished);
    inspection->fetch = ORNXFetcher::start(request, policy, std::move(handlers), queue_->context());
}

void ORNXUPnPCtrlPoint::onDescription(const std::shared_ptr<Inspection>& inspection, const QByteArray& body,
                                      const QByteArray& applicationUrl, int leaseSeconds)
{
    ORNX_DCHECK_ON(*queue_);
    QString error;
    auto device = ORNXUPnPDescriptionParser::parseDeviceDescription(body, inspection->location, &error);
    if (!device) {
        tellFailure(inspection->sender, ORNXAnnouncementGuard::Failure::DescriptionUnusable,
                    QStringLiteral("[UPnP] description of %1 refused: %2")
                        .arg(ORNXLogCut(inspection->uuid, kMaxLoggedPeerBytes),
                             ORNXLogCut(error, kMaxLoggedPeerBytes)));
        if (inspection->done) inspection->done(false);
        finishInspection(*inspection);
        return;
    }
    if (inspection->done) inspection->done(true);
    // The DIAL application URL comes with the description answer, before the known-device test.
    if (!applicationUrl.isNull()) {
        const QString url = QString::fromUtf8(applicationUrl).left(ORNXUPnPDescriptionParser::kMaxFieldChars);
        if (ORNXUPnPDescriptionParser::isUsableDeviceURL(QUrl(url)))
            device->SetApplicationUrl(url);
        else
            ORNXLog(this, QStringLiteral("[UPnP] DIAL application URL of %1 refused: \"%2\"")
                              .arg(ORNXLogCut(device->uuid, kMaxLoggedPeerBytes),
                                   ORNXLogCut(url, kMaxLoggedPeerBytes)));
    }
    // Known already: nothing more to learn, unless this is that device at its new address.
    if (const auto known = knownRoot(device->uuid); known && known != inspection->replaces) {
        finishInspection(*inspection);
        return;
    }
    inspection->device = device;
    collectServices(device, inspection->services);
    if (inspection->services.empty()) {
        tellFailure(inspection->sender, ORNXAnnouncementGuard::Failure::DescriptionUnusable,
                    QStringLiteral("[UPnP] device %1 has no services: ignored")
                        .arg(ORNXLogCut(device->uuid, kMaxLoggedPeerBytes)));
        finishInspection(*inspection);
        return;
    }
    pending_.insert(device->uuid);
    const int64_t delay =
        device->embeddedDevices.empty() ? kServiceFetchDelayNs : kEmbeddedServiceFetchDelayNs;
    const uint64_t generation = generation_;
    auto self = weak_from_this();
    device->leaseSeconds = leaseSeconds;
    queue_->after(delay, [self, inspection, generation] {
        auto me = self.lock();
        if (!me || me->generation_ != generation || !me->isCurrent(*inspection)) return;
        me->fetchNextService(inspection);
    });
}

void ORNXUPnPCtrlPoint::fetchNextService(const std::shared_ptr<Inspection>& inspection)
{
    ORNX_DCHECK_ON(*queue_);
    if (inspection->nextService >= inspection->services.size()) {
        finishInspection(*inspection);  // every service answered but the device is not ready
        return;
    }
    ORNXUPnPService* service = inspection->services[inspection->nextService++];
    if (!service->scpdURL.isValid() || service->scpdURL.scheme() != QLatin1String("http")) {
        onServiceDescription(inspection, service, false, {});
        return;
    }
    const uint64_t generation = generation_;
    auto self = weak_from_this();
    fetchFor(inspection, service->scpdURL,
             [self, inspection, service, generation](const ORNXFetchResult& result) {
                 auto me = self.lock();
                 if (!me || me->generation_ != generation) return;
                 const bool fetched = !result.error && result.response.statusCode == 200;
                 me->onServiceDescription(inspection, service, fetched, result.body);
             });
}

void ORNXUPnPCtrlPoint::onServiceDescription(const std::shared_ptr<Inspection>& inspection,
                                             ORNXUPnPService* service, bool fetched, const QByteArray& body)
{
    ORNX_DCHECK_ON(*queue_);
    const auto& device = inspection->device;
    QString error;
    const bool parsed = fetched && ORNXUPnPDescriptionParser::parseServiceDescription(body, *service, &error);
    if (parsed) service->hasDescription = true;
    if (device->isDial() || parsed) {
        if (device->isReady() || device->isDial() ||
            device->typeBeginsWith("urn:roku-com:device:player:1-0")) {
            announce(inspection, device->leaseSeconds);
            return;
        }
        fetchNextService(inspection);
        return;
    }
    tellFailure(inspection->sender, ORNXAnnouncementGuard::Failure::ServiceDescriptionUnusable,
                QStringLiteral("[UPnP] service description %1 of %2 unusable (%3): device dropped")
                    .arg(ORNXLogCut(service->scpdURL.toString(), kMaxLoggedPeerBytes),
                         ORNXLogCut(device->uuid, kMaxLoggedPeerBytes),
                         fetched ? ORNXLogCut(error, kMaxLoggedPeerBytes) : QStringLiteral("not fetched")));
    finishInspection(*inspection);
}

void ORNXUPnPCtrlPoint::announce(const std::shared_ptr<Inspection>& inspection, int leaseSeconds)
{
    ORNX_DCHECK_ON(*queue_);
    const auto device = inspection->device;
    finishInspection(*inspection);
    if (!inspection->sender.isEmpty()) guard_.described(inspection->sender);
    if (const auto known = knownRoot(device->uuid)) {
        if (known != inspection->replaces) return;
        ORNXLog(this, QStringLiteral("[UPnP] %1 moved from %2 to %3")
                          .arg(ORNXLogCut(device->uuid, kMaxLoggedPeerBytes),
                               ORNXLogCut(known->location.toString(), kMaxLoggedPeerBytes),
                               ORNXLogCut(device->location.toString(), kMaxLoggedPeerBytes)));
        RemoveKnownDevice(known);
    }
    roots_.with([&](std::vector<Root>& roots) { roots.push_back({device, leaseEnd(leaseSeconds)}); });
    armLeaseCheck();
    for (auto* listener : listeners_) listener->OnDeviceAdded(device);
}

bool ORNXUPnPCtrlPoint::isCurrent(const Inspection& inspection) const
{
    const auto it = inspections_.find(inspection.uuid);
    return it != inspections_.end() && it->second.get() == &inspection;
}

void ORNXUPnPCtrlPoint::finishInspection(const Inspection& inspection)
{
    // A replaced inspection leaves the UUID's entries to the newer one.
    if (isCurrent(inspection)) {
        inspections_.erase(inspection.uuid);
        pending_.erase(inspection.uuid);
    }
    if (inspection.device && inspection.device->uuid != inspection.uuid)
        pending_.erase(inspection.device->uuid);
}

void ORNXUPnPCtrlPoint::abandon(const std::shared_ptr<Inspection>& inspection)
{
    if (auto fetch = inspection->fetch.lock()) fetch->cancel();
    finishInspection(*inspection);
    pending_.erase(inspection->locationKey);
    // Its description never came: the caller that asked for it hears so now.
    if (!inspection->device && inspection->done) std::exchange(inspection->done, {})(false);
}

void ORNXUPnPCtrlPoint::onByeBye(const QString& uuid)
{
    ORNX_DCHECK_ON(*queue_);
    ORNXUPnPDeviceData::Ptr root =
        roots_.read([&](const std::vector<Root>& roots) -> ORNXUPnPDeviceData::Ptr {
            for (const auto& entry : roots)
                if (holds(entry.device, uuid)) return entry.device;
            return nullptr;
        });
    if (root) RemoveKnownDevice(root);
}

void ORNXUPnPCtrlPoint::notifyRemoved(const ORNXUPnPDeviceData::Ptr& device)
{
    std::vector<ORNXUPnPCtrlPointListener*> listeners;
    queue_->sync([&] { listeners = listeners_; });
    for (auto* listener : listeners) listener->OnDeviceRemoved(device);
    for (const auto& embedded : device->embeddedDevices) notifyRemoved(embedded);
}

// Tells the listeners (the device first, then its embedded devices), then forgets it: a root
// leaves the list of root devices; an embedded device is only reported, its root stays.
int ORNXUPnPCtrlPoint::RemoveKnownDevice(const ORNXUPnPDeviceData::Ptr& device)
{
    if (!device) return kFailure;
    notifyRemoved(device);
    roots_.with([&](std::vector<Root>& roots) {
        std::erase_if(roots, [&](const Root& root) { return root.device == device; });
    });
    return kSuccess;
}

// Looks for the UUID among the root devices (case-sensitive), then inside each root whose
// own UUID differs; an embedded match removes the embedded device, or its root with returnRoot.
int ORNXUPnPCtrlPoint::RemoveDeviceByUUID(const QString& uuid, bool returnRoot)
{
    const ORNXUPnPDeviceData::Ptr target =
        roots_.read([&](const std::vector<Root>& roots) -> ORNXUPnPDeviceData::Ptr {
            for (const auto& root : roots)
                if (root.device->uuid == uuid) return root.device;
            for (const auto& root : roots)
                if (auto embedded = root.device->findEmbedded(uuid))
                    return returnRoot ? root.device : embedded;
            return nullptr;
        });
    if (!target) return kFailure;
    return RemoveKnownDevice(target);
}

int ORNXUPnPCtrlPoint::RemoveRootDeviceByUUID(const QString& uuid)
{
    return RemoveDeviceByUUID(uuid, true);
}

int ORNXUPnPCtrlPoint::RemoveMediaRendererDevices()
{
    std::vector<ORNXUPnPDeviceData::Ptr> matching;
    roots_.read([&](const std::vector<Root>& roots) {
        for (const auto& root : roots)
            for (const char* prefix : kRemovableTypePrefixes)
                if (root.device->typeBeginsWith(prefix)) {
                    matching.push_back(root.device);
                    break;
                }
        return 0;
    });
    for (const auto& device : matching) RemoveKnownDevice(device);
    return kSuccess;
}

std::vector<ORNXUPnPDeviceData::Ptr> ORNXUPnPCtrlPoint::rootDevices() const
{
    return roots_.read([](const std::vector<Root>& roots) {
        std::vector<ORNXUPnPDeviceData::Ptr> devices;
        for (const auto& root : roots) devices.push_back(root.device);
        return devices;
    });
}

void ORNXUPnPCtrlPoint::armLeaseCheck()
{
    if (leaseCheckArmed_) return;
    leaseCheckArmed_ = true;
    auto self = weak_from_this();
    queue_->after(kLeaseCheckIntervalNs, [self] {
        if (auto me = self.lock()) {
            me->leaseCheckArmed_ = false;
            me->checkLeases();
        }
    });
}

void ORNXUPnPCtrlPoint::checkLeases()
{
    ORNX_DCHECK_ON(*queue_);
    const int64_t now = orv::nowNs();
    std::vector<ORNXUPnPDeviceData::Ptr> expired;
    const bool anyLeft = roots_.read([&](const std::vector<Root>& roots) {
        for (const auto& root : roots)
            if (root.expiresNs <= now) expired.push_back(root.device);
        return roots.size() > expired.size();
    });
    for (const auto& device : expired) {
        ORNXLog(
            this,
            QStringLiteral("[UPnP] lease of %1 ran out").arg(ORNXLogCut(device->uuid, kMaxLoggedPeerBytes)));
        RemoveKnownDevice(device);
    }
    if (anyLeft) armLeaseCheck();
}
