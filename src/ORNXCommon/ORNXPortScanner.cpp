#include "ORNXCommon/ORNXPortScanner.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXURLConnection.h"
#include "platform/Check.h"
#include "platform/SerialQueue.h"

namespace {

// "<UDN>" plus the five characters of "uuid:" that precede the UUID itself.
constexpr qsizetype kUdnPrefixLength = 10;

// "a.b.c." of an IPv4 address; empty for anything else.
QString addressBase(const QString& address)
{
    if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol) return QString();
    return address.left(address.lastIndexOf(QLatin1Char('.')) + 1);
}

}  // namespace

QList<ORNXPortScanner::KnownRenderer> ORNXPortScanner::defaultPortTable()
{
    return {
        {56634, QString()},
        {55000, QStringLiteral("dmr/ddd.xml")},
        {52323, QStringLiteral("dmr.xml")},
        {52235, QStringLiteral("dmr/SamsungMRDesc.xml")},
        {10184, QString()},
        {37904, QStringLiteral("MediaRenderer1.xml")},
    };
}

std::shared_ptr<ORNXPortScanner> ORNXPortScanner::create(const QString& ownAddress,
                                                         const QList<KnownRenderer>& portTable)
{
    const QString address = ownAddress.isEmpty() ? ORNXNetworking::instance().wifiIPAddress() : ownAddress;
    return std::shared_ptr<ORNXPortScanner>(new ORNXPortScanner(address, portTable),
                                            &ORNXPortScanner::destroy);
}

void ORNXPortScanner::destroy(ORNXPortScanner* scanner)
{
    // Ending joins the response queue's thread, which cannot happen on that thread: a socket
    // report there may hold the last reference once the scan has let go of itself.
    if (scanner->responseQueue_->isCurrent()) {
        ORNXNetworking::performOnNetworkThread([scanner] { delete scanner; });
        return;
    }
    delete scanner;
}

ORNXPortScanner::ORNXPortScanner(const QString& ownAddress, const QList<KnownRenderer>& portTable)
    : myIP_(ownAddress),
      ipAddressBase_(addressBase(ownAddress)),
      portTable_(portTable),
      responseQueue_(std::make_unique<orv::SerialQueue>(QStringLiteral("com.orvantide.socketResponse")))
{
}

ORNXPortScanner::~ORNXPortScanner() = default;

void ORNXPortScanner::setDelegate(std::weak_ptr<ORNXPortScannerDelegate> delegate)
{
    shared_.with([&](Shared& s) { s.delegate = std::move(delegate); });
}

std::shared_ptr<ORNXPortScannerDelegate> ORNXPortScanner::delegate() const
{
    return shared_.read([](const Shared& s) { return s.delegate.lock(); });
}

void ORNXPortScanner::scanNetwork()
{
    ORNXLog(this, QStringLiteral("MY IP %1").arg(myIP_));
    ORNXLog(this, QStringLiteral("ADDRESS BASE: %1").arg(ipAddressBase_));
    if (ipAddressBase_.isEmpty() || portTable_.isEmpty()) {
        ORNXLog(this, QStringLiteral("WARNING: no local IPv4 address to scan the network of"));
        finished_.store(true);
        return;
    }
    auto self = shared_from_this();
    shared_.with([&](Shared& s) { s.self = self; });
    responseQueue_->async([self] { self->checkAddress(); });
}

void ORNXPortScanner::checkAddress()
{
    ORNX_DCHECK_ON(*responseQueue_);
    if (ipAddressBase_ + QString::number(ip_) == myIP_) ++ip_;
    if (ip_ > kLastAddressPart) {
        finish();
        return;
    }
    const QString address = ipAddressBase_ + QString::number(ip_);
    requestCounter_ = 0;
    std::weak_ptr<ORNXPortScanner> weak = weak_from_this();
    QObject* context = responseQueue_->context();
    for (const KnownRenderer& renderer : portTable_) {
        auto* socket = new QTcpSocket(context);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        auto reported = std::make_shared<bool>(false);
        const int port = renderer.port;
        auto report = [weak, socket, reported](bool connected, int port) {
            auto self = weak.lock();
            if (*reported || !self) return;
            *reported = true;
            const QString host =
                socket->peerAddress().isNull() ? QString() : socket->peerAddress().toString();
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
            if (connected) {
                ORNXLog(self.get(),
                        QStringLiteral("IS CONNECTED TO %1:%2 -> 1").arg(host, QString::number(port)));
                self->requestDescriptionAtAddress(host, QString::number(port));
            }
            self->socketReported();
        };
        QObject::connect(socket, &QTcpSocket::connected, socket, [report, port] { report(true, port); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [report, port] { report(false, port); });
        QObject::connect(timer, &QTimer::timeout, socket, [report, port] { report(false, port); });
        timer->start(kConnectTimeoutMs);
        socket->connectToHost(QHostAddress(address), quint16(port));
    }
}

void ORNXPortScanner::socketReported()
{
    ORNX_DCHECK_ON(*responseQueue_);
    if (++requestCounter_ < portTable_.size()) return;
    if (ip_ >= kLastAddressPart) {
        finish();
        return;
    }
    ++ip_;
    checkAddress();
}

void ORNXPortScanner::requestDescriptionAtAddress(const QString& address, const QString& port)
{
    QString path;
    for (const KnownRenderer& renderer : portTable_) {
        if (QString::number(renderer.port) == port) path = renderer.descriptionPath;
    }
    const QString urlText = QStringLiteral("http://%1:%2/%3").arg(address, port, path);
    auto connection = ORNXURLConnection::create(QNetworkRequest(QUrl(urlText)), weak_from_this(), false);
    connection->scheduleInRunLoop(ORNXNetworking::networkRunner());
    shared_.with([&](Shared& s) { s.fetches.insert(urlText, connection); });
    connection->start();
}

void ORNXPortScanner::finish()
{
    finished_.store(true);
    releaseWhenIdle();
}

void ORNXPortScanner::releaseWhenIdle()
{
    std::shared_ptr<ORNXPortScanner> released = shared_.with(
        [this](Shared& s) { return finished_.load() && s.fetches.isEmpty() ? std::move(s.self) : nullptr; });
    // Let go here: should it be the last reference, destroy() moves the end off the queue.
}

void ORNXPortScanner::connectionDidReceiveResponse(ORNXURLConnection&, const ORNXURLResponse& response)
{
    ORNXLog(this, QStringLiteral("RESPONSE FROM DESCRIPTOR: %1").arg(response.description()));
}

void ORNXPortScanner::connectionDidReceiveData(ORNXURLConnection& connection, const QByteArray& data)
{
    const QString urlText = connection.request().url().toString();
    ORNXLog(this, QStringLiteral("DATA FROM DESCRIPTOR: %1").arg(urlText));
    const bool tooLarge = shared_.with([&](Shared& s) {
        QByteArray& bytes = s.connections[urlText];
        if (bytes.size() + data.size() > kMaxDescriptionBytes) return true;
        bytes.append(data);
        return false;
    });
    if (tooLarge) {
        ORNXLog(this, QStringLiteral("ERROR: description at %1 exceeds %2 bytes; dropped")
                          .arg(urlText, QString::number(kMaxDescriptionBytes)));
        connection.cancel();
        endDescription(urlText);
    }
}

void ORNXPortScanner::connectionDidFinishLoading(ORNXURLConnection& connection)
{
    const QString urlText = connection.request().url().toString();
    QByteArray bytes;
    bool known = false;
    shared_.with([&](Shared& s) {
        known = s.connections.contains(urlText);
        bytes = s.connections.take(urlText);
    });
    const QString uuid = known ? uuidFromDescription(bytes) : QString();
    if (!uuid.isNull()) {
        ORNXLog(this, QStringLiteral("UUID %1").arg(uuid));
        if (auto receiver = delegate()) receiver->inspectDeviceFromPortScannerWithUUID(uuid, urlText);
    }
    endDescription(urlText);
}

void ORNXPortScanner::connectionDidFailWithError(ORNXURLConnection& connection, const ORNXURLError& error)
{
    ORNXLog(this, QStringLiteral("ERROR: %1").arg(error.description()));
    endDescription(connection.request().url().toString());
}

void ORNXPortScanner::endDescription(const QString& urlText)
{
    // The connection is let go here, outside the lock.
    const std::shared_ptr<ORNXURLConnection> connection = shared_.with([&](Shared& s) {
        s.connections.remove(urlText);
        return s.fetches.take(urlText);
    });
    releaseWhenIdle();
}

QString ORNXPortScanner::uuidFromDescription(const QByteArray& description)
{
    const QString text = QString::fromUtf8(description);
    const qsizetype open = text.indexOf(QLatin1String("<UDN>"));
    const qsizetype close = text.indexOf(QLatin1String("</UDN>"));
    if (open < 0 || close < 0) return QString();
    const qsizetype start = open + kUdnPrefixLength;
    const qsizetype length = close - start;
    if (length < 0 || start >= text.size() || length >= text.size()) return QString();
    return text.mid(start, length);
}
