// The control point's handling of announcements against a small description server on
// loopback: which LOCATION it fetches, what it announces and what it drops.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "dlna/ORNXUPnPCtrlPointListener.h"
#include "platform/SerialQueue.h"
#include "support/RunLoop.h"

namespace {

using testing_support::runUntil;

// Serves fixed answers by path on 127.0.0.1 and records each request's path and user agent.
class DescriptionServer {
public:
    struct Answer {
        QByteArray body;
        QByteArray extraHeaders;
    };
    DescriptionServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        // It stands for a device on the network: loopback is never fetched otherwise.
        ORNXFetchTarget::allowEndpointForTesting(QHostAddress::LocalHost, server_.serverPort());
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    ~DescriptionServer()
    {
        ORNXFetchTarget::forgetEndpointForTesting(QHostAddress::LocalHost, server_.serverPort());
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    std::map<QByteArray, Answer> answers;
    std::set<QByteArray> silent;                    // paths whose requests are never answered
    QList<QPair<QByteArray, QByteArray>> requests;  // path, user agent
    int unansweredClosed = 0;                       // requests to silent paths the client gave up

private:
    void serve(QTcpSocket* socket)
    {
        const QByteArray head = socket->readAll();
        const QList<QByteArray> lines = head.split('\n');
        const QByteArray path = lines.value(0).split(' ').value(1);
        QByteArray agent;
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("user-agent:")) agent = line.mid(11).trimmed();
        requests.append({path, agent});
        if (silent.count(path)) {
            QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++unansweredClosed; });
            return;
        }
        const auto it = answers.find(path);
        const Answer answer = it == answers.end() ? Answer{} : it->second;
        const QByteArray status = it == answers.end() ? "404 Not Found" : "200 OK";
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n" +
                      answer.extraHeaders + "\r\n" + answer.body);
        socket->disconnectFromHost();
    }
    QTcpServer server_;
};

class RecordingListener : public ORNXUPnPCtrlPointListener {
public:
    int OnDeviceAdded(const ORNXUPnPDeviceData::Ptr& device) override
    {
        std::lock_guard lock(mutex);
        added.push_back(device);
        return 0;
    }
    int OnDeviceRemoved(const ORNXUPnPDeviceData::Ptr& device) override
    {
        std::lock_guard lock(mutex);
        removed.push_back(device->uuid);
        return 0;
    }
    size_t addedCount()
    {
        std::lock_guard lock(mutex);
        return added.size();
    }
    std::mutex mutex;
    std::vector<ORNXUPnPDeviceData::Ptr> added;
    QStringList removed;
};

QByteArray deviceDescription(const char* type, const char* uuid, const QByteArray& scpdPath)
{
    return QByteArray(R"(<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>
      <deviceType>)") +
           type +
           "</deviceType><friendlyName>Fixture</friendlyName><manufacturer>Amazon</manufacturer>"
           "<modelName>AFTMM</modelName><UDN>uuid:" +
           uuid +
           "</UDN><serviceList><service>"
           "<serviceType>urn:dial-multiscreen-org:service:dial:1</serviceType><serviceId>urn:x:dial</"
           "serviceId>"
           "<SCPDURL>" +
           scpdPath +
           "</SCPDURL><controlURL>/c</controlURL><eventSubURL>/e</eventSubURL>"
           "</service></serviceList></device></root>";
}

QByteArray searchAnswer(const QString& location, const char* st, const char* usn)
{
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " + location.toUtf8() +
           "\r\nST: " + st + "\r\nUSN: " + usn + "\r\n\r\n";
}

class ControlPoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        point = ORNXUPnPCtrlPoint::create();
        point->AddListener(&listener);
    }
    void feed(const QByteArray& datagram, const QString& sender)
    {
        point->queue().async([this, datagram, sender] { point->handleDatagram(datagram, sender); });
    }
    DescriptionServer server;
    RecordingListener listener;
    std::shared_ptr<ORNXUPnPCtrlPoint> point;
};

TEST_F(ControlPoint, ALocationOnAnotherHostThanTheSenderIsNotFetched)
{
    server.answers["/dial.xml"] = {
        deviceDescription("urn:dial-multiscreen-org:device:dial:1", "d-1", "/scpd.xml"), {}};
    feed(searchAnswer(server.url(QStringLiteral("/dial.xml")), "urn:dial-multiscreen-org:device:dial:1",
                      "uuid:d-1"),
         QStringLiteral("127.0.0.2"));
    testing_support::runFor(500);  // nothing may reach the server meanwhile
    EXPECT_TRUE(server.requests.isEmpty());

    feed(searchAnswer(server.url(QStringLiteral("/dial.xml")), "urn:dial-multiscreen-org:device:dial:1",
                      "uuid:d-1"),
         QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(runUntil([&] { return !server.requests.isEmpty(); }));
    EXPECT_EQ(server.requests.first().first, QByteArray("/dial.xml"));
    EXPECT_FALSE(server.requests.first().second.isEmpty()) << "our user agent goes with the fetch";
    // A DIAL device is announced even without a service description; no fetch is left running.
    EXPECT_TRUE(runUntil([&] { return listener.addedCount() == 1; }));
}

TEST_F(ControlPoint, ADialDeviceIsAnnouncedWhateverItsServiceDescriptionOtherDevicesAreNot)
{
    server.answers["/dial.xml"] = {
        deviceDescription("urn:dial-multiscreen-org:device:dial:1", "d-1", "/bad.xml"),
        "Application-URL: " + server.url(QStringLiteral("/apps/")).toUtf8() + "\r\n"};
    server.answers["/renderer.xml"] = {
        deviceDescription("urn:schemas-upnp-org:device:MediaRenderer:1", "r-1", "/bad.xml"), {}};
    server.answers["/bad.xml"] = {"<scpd><not-closed>", {}};
    feed(searchAnswer(server.url(QStringLiteral("/renderer.xml")), "upnp:rootdevice",
                      "uuid:r-1::upnp:rootdevice"),
         QStringLiteral("127.0.0.1"));
    feed(searchAnswer(server.url(QStringLiteral("/dial.xml")), "urn:dial-multiscreen-org:device:dial:1",
                      "uuid:d-1"),
         QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(runUntil([&] { return listener.addedCount() == 1; }));
    testing_support::runFor(300);  // the renderer's bad description must not announce it late
    ASSERT_EQ(listener.addedCount(), 1u);
    EXPECT_EQ(listener.added[0]->uuid, QStringLiteral("d-1"));
    EXPECT_EQ(listener.added[0]->GetApplicationUrl(), server.url(QStringLiteral("/apps/")));
    EXPECT_EQ(point->rootDevices().size(), 1u);

    // Known now: a repeated answer only renews the lease.
    const qsizetype fetches = server.requests.size();
    feed(searchAnswer(server.url(QStringLiteral("/dial.xml")), "urn:dial-multiscreen-org:device:dial:1",
                      "uuid:d-1"),
         QStringLiteral("127.0.0.1"));
    testing_support::runFor(300);
    EXPECT_EQ(server.requests.size(), fetches);

    EXPECT_EQ(point->RemoveDeviceByUUID(QStringLiteral("nobody"), false), ORNXUPnPCtrlPoint::kFailure);
    EXPECT_EQ(point->RemoveMediaRendererDevices(), ORNXUPnPCtrlPoint::kSuccess);
    EXPECT_EQ(listener.removed, QStringList{QStringLiteral("d-1")});
    EXPECT_TRUE(point->rootDevices().empty());
}

// A television with a new address answers while its old address is still being asked (the
// remembered one, which nobody answers): the old fetch is given up at once, not left open
// until its time-out, and its caller hears that nothing was described. A stop gives up the
// fetches in flight too.
TEST_F(ControlPoint, AnInspectionGivenUpOrStoppedEndsItsFetchAtOnce)
{
    server.silent = {"/old.xml", "/other.xml"};
    server.answers["/new.xml"] = {
        deviceDescription("urn:dial-multiscreen-org:device:dial:1", "d-1", "/scpd.xml"), {}};
    std::atomic<int> oldDone{0};  // 1: described, 2: not described
    point->InspectDevice(QUrl(server.url(QStringLiteral("/old.xml"))), QStringLiteral("d-1"), 1800,
                         [&](bool described) { oldDone = described ? 1 : 2; });
    ASSERT_TRUE(runUntil([&] { return server.requests.size() == 1; }));
    feed(searchAnswer(server.url(QStringLiteral("/new.xml")), "urn:dial-multiscreen-org:device:dial:1",
                      "uuid:d-1"),
         QStringLiteral("127.0.0.1"));
    // Well before the fetch's own time-out.
    EXPECT_TRUE(runUntil([&] { return server.unansweredClosed == 1; }, 5000));
    EXPECT_EQ(oldDone, 2);
    EXPECT_TRUE(runUntil([&] { return listener.addedCount() == 1; }));

    feed(searchAnswer(server.url(QStringLiteral("/other.xml")), "upnp:rootdevice",
                      "uuid:o-1::upnp:rootdevice"),
         QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(runUntil([&] { return server.requests.last().first == "/other.xml"; }));
    point->Stop();
    EXPECT_TRUE(runUntil([&] { return server.unansweredClosed == 2; }, 5000));
}

TEST(MediaControllerAdmission, ARendererWithoutRenderingControlIsRefused)
{
    ORNXMediaController bridge(ORNXUPnPCtrlPoint::create(),
                               [](const ORNXUPnPActionCall&, auto) { return true; });
    auto device = std::make_shared<ORNXUPnPDeviceData>();
    device->uuid = QStringLiteral("r-2");
    device->deviceType = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1");
    for (const char* type :
         {"urn:schemas-upnp-org:service:AVTransport:1", "urn:schemas-upnp-org:service:ConnectionManager:1"}) {
        ORNXUPnPService service;
        service.serviceType = QLatin1String(type);
        device->services.push_back(service);
    }
    EXPECT_NE(bridge.OnDeviceAdded(device), 0);
    EXPECT_EQ(bridge.FindDeviceDataForUUID(QStringLiteral("r-2")), nullptr);

    auto roku = std::make_shared<ORNXUPnPDeviceData>();
    roku->uuid = QStringLiteral("roku:ecp:SN");
    roku->deviceType = QStringLiteral("urn:roku-com:device:player:1-0");
    EXPECT_EQ(bridge.OnDeviceAdded(roku), 0) << "no service check for a Roku player";
    EXPECT_NE(bridge.OnDeviceAdded(roku), 0) << "the same UUID twice";
    EXPECT_EQ(bridge.FindDeviceDataForUUID(QStringLiteral("roku:ecp:SN")), roku);
}

}  // namespace
