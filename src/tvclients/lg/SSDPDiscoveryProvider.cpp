#include "tvclients/lg/SSDPDiscoveryProvider.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QUdpSocket>

#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/XMLReader.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/TaskRunner.h"
#include "tvclients/lg/LGTVWSDevice.h"
#include "tvclients/receiverapp/WSLGClient.h"

namespace {
QString text(const QVariantMap& element, const QString& name)
{
    return element.value(name).toMap().value(QStringLiteral("text")).toString().trimmed();
}

// A value that may be one dictionary or a list of them, as a list.
QVariantList entries(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantList) return value.toList();
    if (value.typeId() == QMetaType::QVariantMap) return {value};
    return {};
}

QVariantList servicesOf(const QVariantMap& device)
{
    return entries(device.value(QStringLiteral("serviceList")).toMap().value(QStringLiteral("service")));
}

double wallSeconds()
{
    return double(orv::wallNow().toMSecsSinceEpoch()) / 1000.0;
}
}  // namespace

SSDPDiscoveryProvider::SSDPDiscoveryProvider(orv::TaskRunner* runner,
                                             ORNXAnnouncementGuard::Limits guardLimits)
    : runner_(runner ? *runner : orv::MainThread::runner()), guard_(guardLimits)
{
}

std::unique_ptr<LGTVDiscovery> SSDPDiscoveryProvider::makeDiscovery(
    std::weak_ptr<LGTVDiscoveryDelegate> delegate)
{
    auto provider = std::make_unique<SSDPDiscoveryProvider>();
    provider->setDelegate(std::move(delegate));
    return provider;
}

LGTVFoundService SSDPDiscoveryProvider::found(const ServiceDescription& record) const
{
    // The finder that hears of the service is the one the device reports its app to.
    std::weak_ptr<WSLGClient> client = std::dynamic_pointer_cast<WSLGClient>(delegate_.lock());
    return {record.address, record.UUID, [record, client]() -> std::shared_ptr<LGTVFinderDevice> {
                return LGTVWSDevice::initWithService(record, client);
            }};
}

SSDPDiscoveryProvider::~SSDPDiscoveryProvider()
{
    stopDiscovery();
}

QByteArray SSDPDiscoveryProvider::searchRequest(const QString& filter)
{
    return QStringLiteral(
               "M-SEARCH * HTTP/1.1\r\nHOST: %1:%2\r\nMAN: \"ssdp:discover\"\r\nMX: %3\r\nST: %4\r\n\r\n")
        .arg(kGroup)
        .arg(kPort)
        .arg(kMX)
        .arg(filter)
        .toUtf8();
}

std::optional<QString> SSDPDiscoveryProvider::uuidFromUSN(const QString& usn)
{
    // Greedy: the UUID runs to the last "::".
    static const QRegularExpression pattern(QStringLiteral("(?:uuid:).*(?:::)"));
    const auto match = pattern.match(usn);
    if (!match.hasMatch()) return std::nullopt;
    const QString uuid = match.captured(0).mid(5).chopped(2);
    if (uuid.isEmpty()) return std::nullopt;
    return uuid;
}

std::optional<SSDPDiscoveryProvider::Message> SSDPDiscoveryProvider::parseMessage(const QByteArray& datagram)
{
    const qsizetype end = datagram.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    const QList<QByteArray> lines = datagram.left(end).split('\n');
    if (lines.isEmpty()) return std::nullopt;
    Message message;
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    if (start.size() < 3) return std::nullopt;
    if (start[0].startsWith("HTTP/")) {
        message.isResponse = true;
        message.status = start[1].toInt();
    } else {
        message.method = QString::fromLatin1(start[0]);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        message.headers.insert(QString::fromLatin1(line.left(colon).trimmed()).toLower(),
                               QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    return message;
}

bool SSDPDiscoveryProvider::readDescription(const QByteArray& xml, ServiceDescription& record)
{
    const auto document = XMLReader::dictionaryForXMLData(xml);
    if (!document) return false;
    const QVariant deviceValue =
        document->value(QStringLiteral("root")).toMap().value(QStringLiteral("device"));
    if (deviceValue.typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap device = deviceValue.toMap();
    record.friendlyName = text(device, QStringLiteral("friendlyName"));
    record.modelName = text(device, QStringLiteral("modelName"));
    record.modelNumber = text(device, QStringLiteral("modelNumber"));
    record.modelDescription = text(device, QStringLiteral("modelDescription"));
    record.manufacturer = text(device, QStringLiteral("manufacturer"));
    record.locationXML = QString::fromUtf8(xml);
    QVariantList services = servicesOf(device);
    for (const QVariant& sub :
         entries(device.value(QStringLiteral("deviceList")).toMap().value(QStringLiteral("device"))))
        services += servicesOf(sub.toMap());
    record.serviceList = services;
    return true;
}

void SSDPDiscoveryProvider::startDiscovery()
{
    ORNX_DCHECK_ON(runner_);
    if (isRunning_) return;
    isRunning_ = true;
    search(false);
}

void SSDPDiscoveryProvider::stopDiscovery()
{
    isRunning_ = false;
    ++generation_;
    for (QUdpSocket* socket : {searchSocket_, multicastSocket_})
        if (socket) {
            socket->disconnect(this);
            socket->close();
            socket->deleteLater();
        }
    searchSocket_ = multicastSocket_ = nullptr;
    for (auto& [uuid, fetch] : fetches_) fetch->cancel();
    fetches_.clear();
    foundServices_.clear();
    lastSeenNs_.clear();
    helloDevices_.clear();
}

void SSDPDiscoveryProvider::search(bool killInactive)
{
    if (!isRunning_) return;
    if (killInactive) dropInactive();
    if (!isRunning_) return;  // a delegate stopped the search
    const QHostAddress group(kGroup);
    auto open = [&](quint16 port) {
        auto* socket = new QUdpSocket(this);
        if (!socket->bind(QHostAddress::AnyIPv4, port,
                          QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) ||
            !socket->joinMulticastGroup(group)) {
            ORNXLog(
                this,
                QStringLiteral("WARNING: SSDP socket on port %1: %2").arg(port).arg(socket->errorString()));
        }
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readPending(socket); });
        return socket;
    };
    if (!searchSocket_) searchSocket_ = open(0);
    if (!multicastSocket_) multicastSocket_ = open(kPort);
    sendSearch(searchSocket_);
    sendSearch(multicastSocket_);
    const uint64_t generation = generation_;
    for (const int64_t delay : kResendNs)
        runner_.postDelayed(delay, [guard = QPointer<SSDPDiscoveryProvider>(this), generation] {
            if (!guard || guard->generation_ != generation) return;
            guard->sendSearch(guard->searchSocket_);
            guard->sendSearch(guard->searchSocket_);
        });
    runner_.postDelayed(kSearchIntervalNs, [guard = QPointer<SSDPDiscoveryProvider>(this), generation] {
        if (guard && guard->generation_ == generation) guard->search(true);
    });
}

void SSDPDiscoveryProvider::sendSearch(QUdpSocket* socket)
{
    if (socket && socket->state() == QAbstractSocket::BoundState)
        socket->writeDatagram(searchRequest(kServiceFilter), QHostAddress(kGroup), kPort);
}

void SSDPDiscoveryProvider::readPending(QUdpSocket* socket)
{
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(65535);
        bool isV4 = false;
        const quint32 v4 = datagram.senderAddress().toIPv4Address(&isV4);
        if (!isV4) continue;
        handleDatagram(datagram.data(), QHostAddress(v4).toString());
    }
}

void SSDPDiscoveryProvider::handleDatagram(const QByteArray& datagram, const QString& sender)
{
    if (!isRunning_) return;
    const auto message = parseMessage(datagram);
    if (!message) return;
    const bool isNotify = !message->isResponse && message->method == QLatin1String("NOTIFY");
    if (!(message->isResponse && message->status == 200) && !isNotify) return;
    const QString type = message->headers.value(isNotify ? QStringLiteral("nt") : QStringLiteral("st"));
    if (type != kServiceFilter) return;
    const auto uuid = uuidFromUSN(message->headers.value(QStringLiteral("usn")));
    if (!uuid) return;
    if (isNotify && message->headers.value(QStringLiteral("nts")) == QLatin1String("ssdp:byebye")) {
        lose(*uuid);
        return;
    }
    const QString location = message->headers.value(QStringLiteral("location"));
    if (location.isEmpty()) return;
    if (foundServices_.contains(*uuid)) {
        foundServices_[*uuid].lastDetection = wallSeconds();
        lastSeenNs_.insert(*uuid, orv::nowNs());
        return;
    }
    if (helloDevices_.contains(*uuid)) return;  // its description is on the way
    // A television new to us: the guard decides whether its address may have it inspected now.
    if (!guard_.admit(sender, orv::nowNs())) {
        tellSummaries();
        return;
    }
    const QUrl url(location);
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        tellFailure(sender, ORNXAnnouncementGuard::Failure::UnusableLocation,
                    QStringLiteral("WARNING: ignored the LG television %1 at %2: its description is at %3")
                        .arg(ORNXLogCut(*uuid, kMaxLoggedPeerBytes), sender,
                             ORNXLogCut(location, kMaxLoggedPeerBytes)));
        return;
    }
    if (QHostAddress(url.host()) != QHostAddress(sender)) {
        // Answering for another host would make us fetch from anywhere on the network.
        tellFailure(sender, ORNXAnnouncementGuard::Failure::LocationElsewhere,
                    QStringLiteral("WARNING: ignored the LG television %1 at %2: its description is at %3")
                        .arg(ORNXLogCut(*uuid, kMaxLoggedPeerBytes), sender,
                             ORNXLogCut(location, kMaxLoggedPeerBytes)));
        return;
    }
    if (int(fetches_.size()) >= kMaxFetches) return;  // it answers again at the next search
    if (foundServices_.size() + helloDevices_.size() >= kMaxTelevisions) {
        if (guard_.refused(sender, orv::nowNs()))
            ORNXLog(this, QStringLiteral("WARNING: ignored the LG television %1: %2 are known already")
                              .arg(ORNXLogCut(*uuid, kMaxLoggedPeerBytes), QString::number(kMaxTelevisions)));
        tellSummaries();
        return;
    }
    ServiceDescription record;
    record.UUID = *uuid;
    record.type = type;
    record.address = sender;
    record.port = kControlPort;
    record.serviceId = kServiceID;
    record.lastDetection = wallSeconds();
    helloDevices_.insert(*uuid, record);
    fetchDescription(*uuid, url);
}

void SSDPDiscoveryProvider::fetchDescription(const QString& uuid, const QUrl& location)
{
    ORNXFetchPolicy policy;
    policy.httpsOnly = false;
    policy.followRedirects = false;
    policy.maxBytes = kMaxDescriptionBytes;
    policy.timeoutNs = kDescriptionTimeoutNs;
    ORNXFetchRequest request;
    request.request.setUrl(location);
    ORNXFetcher::Handlers handlers;
    handlers.finished = [guard = QPointer<SSDPDiscoveryProvider>(this), uuid](const ORNXFetchResult& result) {
        if (!guard) return;
        guard->fetches_.erase(uuid);
        if (!guard->helloDevices_.contains(uuid)) return;
        ServiceDescription record = guard->helloDevices_.take(uuid);
        if (!result.isSuccess() || !readDescription(result.body, record)) {
            guard->tellFailure(record.address,
                               result.isSuccess() ? ORNXAnnouncementGuard::Failure::DescriptionUnusable
                                                  : ORNXAnnouncementGuard::Failure::DescriptionNotFetched,
                               QStringLiteral("no description of the LG television %1 at %2")
                                   .arg(ORNXLogCut(uuid, kMaxLoggedPeerBytes),
                                        ORNXLogCut(result.finalURL().toString(), kMaxLoggedPeerBytes)));
            return;
        }
        guard->guard_.described(record.address);
        record.commandURL = result.finalURL();
        record.locationResponseHeaders = result.response.headers;
        guard->foundServices_.insert(uuid, record);
        guard->lastSeenNs_.insert(uuid, orv::nowNs());
        if (const auto delegate = guard->delegate_.lock())
            delegate->didFindWebOSService(guard->found(record));
    };
    fetches_[uuid] = ORNXFetcher::start(request, policy, std::move(handlers), this);
}

void SSDPDiscoveryProvider::tellFailure(const QString& sender, ORNXAnnouncementGuard::Failure why,
                                        const QString& line, ORNXLogSite site)
{
    if (guard_.failed(sender, why, orv::nowNs())) ORNXLog(this, line, false, site);
    tellSummaries();
}

void SSDPDiscoveryProvider::tellSummaries()
{
    for (const QString& line : guard_.takeSummaries(orv::nowNs())) ORNXLogPaced(this, line);
    if (summaryArmed_ || !guard_.pending()) return;
    summaryArmed_ = true;
    runner_.postDelayed(ORNXAnnouncementGuard::kWindowNs, [guard = QPointer<SSDPDiscoveryProvider>(this)] {
        if (!guard) return;
        guard->summaryArmed_ = false;
        guard->tellSummaries();
    });
}

void SSDPDiscoveryProvider::lose(const QString& uuid)
{
    if (const auto fetch = fetches_.find(uuid); fetch != fetches_.end()) {
        fetch->second->cancel();
        fetches_.erase(fetch);
    }
    helloDevices_.remove(uuid);
    if (!foundServices_.contains(uuid)) return;
    ServiceDescription record = foundServices_.take(uuid);
    lastSeenNs_.remove(uuid);
    record.serviceId = kServiceID;
    if (const auto delegate = delegate_.lock()) delegate->didLoseWebOSService(found(record));
}

void SSDPDiscoveryProvider::dropInactive()
{
    const int64_t killPoint = orv::nowNs() - kInactiveNs;
    QStringList gone;
    for (auto it = lastSeenNs_.cbegin(); it != lastSeenNs_.cend(); ++it)
        if (it.value() < killPoint) gone.append(it.key());
    for (const QString& uuid : gone) {
        ORNXLog(this, QStringLiteral("the LG television %1 stopped answering")
                          .arg(ORNXLogCut(uuid, kMaxLoggedPeerBytes)));
        lose(uuid);
    }
}
