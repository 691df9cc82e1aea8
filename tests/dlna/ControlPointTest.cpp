// The control point's handling of announcements against a small description server on
// loopback: which LOCATION it fetches, what it announces and what it drops.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "dlna/ORNXUPnPCtrlPointListener.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "support/LogCapture.h"
#include "support/RunLoop.h"

namespace {

using testing_support::runUntil;

// Serves fixed answers by path on a loopback address (127.0.0.1 unless told) and records each
// request's path and user agent.
class DescriptionServer {
public:
    struct Answer {
        QByteArray body;
        QByteArray extraHeaders;
    };
    explicit DescriptionServer(const QHostAddress& address = QHostAddress::LocalHost) : address_(address)
    {
        server_.listen(address_, 0);
        // It stands for a device on the network: loopback is never fetched otherwise.
        ORNXFetchTarget::allowEndpointForTesting(address_, server_.serverPort());
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    ~DescriptionServer() { ORNXFetchTarget::forgetEndpointForTesting(address_, server_.serverPort()); }
    QString host() const { return address_.toString(); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host()).arg(server_.serverPort()).arg(path);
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
    QHostAddress address_;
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

QByteArray aliveNotify(const QString& location, const QString& uuid, int maxAge)
{
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=" +
           QByteArray::number(maxAge) + "\r\nLOCATION: " + location.toUtf8() +
           "\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nUSN: uuid:" + uuid.toUtf8() +
           "::upnp:rootdevice\r\n\r\n";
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

// The control point on a fake clock. While a test waits, time moves only to a task of the
// control point due within the short delay before the service descriptions, never by how often
// the test looks: a fetch's time-out, a hold or a summary comes when the test advances to it,
// however slow the machine.
class ControlPointOnFakeClock : public ControlPoint {
protected:
    bool settle(const std::function<bool()>& done)
    {
        return runUntil([&] {
            if (done()) return true;
            const auto due = orv::Scheduler::instance().nextDueNs(clock);
            if (due && *due - clock.monotonicNs() <= ORNXUPnPCtrlPoint::kServiceFetchDelayNs)
                clock.advance(*due - clock.monotonicNs());
            return done();
        });
    }
    static int requestsFor(const DescriptionServer& at, const QByteArray& path)
    {
        return int(std::count_if(at.requests.begin(), at.requests.end(),
                                 [&](const auto& request) { return request.first == path; }));
    }
    orv::FakeClock clock;
    orv::ScopedClock installed{clock};
};

// A television with a new address answers while its old address is still being asked (the
// remembered one, which nobody answers): the old fetch is given up at once, not left open
// until its time-out, and its caller hears that nothing was described. A stop gives up the
// fetches in flight too. The fetches' time-outs are on the fake clock, which stays short of
// them: a fetch that closes was given up.
TEST_F(ControlPointOnFakeClock, AnInspectionGivenUpOrStoppedEndsItsFetchAtOnce)
{
    server.silent = {"/old.xml", "/other.xml"};
    server.answers["/new.xml"] = {
        deviceDescription("urn:dial-multiscreen-org:device:dial:1", "d-1", "/scpd.xml"), {}};
    const int64_t start = clock.monotonicNs();
    std::atomic<int> oldDone{0};  // 1: described, 2: not described
    point->InspectDevice(QUrl(server.url(QStringLiteral("/old.xml"))), QStringLiteral("d-1"), 1800,
                         [&](bool described) { oldDone = described ? 1 : 2; });
    ASSERT_TRUE(runUntil([&] { return server.requests.size() == 1; }));
    feed(searchAnswer(server.url(QStringLiteral("/new.xml")), "urn:dial-multiscreen-org:device:dial:1",
                      "uuid:d-1"),
         QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(runUntil([&] { return server.unansweredClosed == 1; }));
    // The caller hears it on the control point's queue, which may come after the server sees the
    // connection go.
    EXPECT_TRUE(runUntil([&] { return oldDone != 0; }));
    EXPECT_EQ(oldDone, 2);
    EXPECT_TRUE(settle([&] { return listener.addedCount() == 1; }));

    feed(searchAnswer(server.url(QStringLiteral("/other.xml")), "upnp:rootdevice",
                      "uuid:o-1::upnp:rootdevice"),
         QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(runUntil([&] { return server.requests.last().first == "/other.xml"; }));
    point->Stop();
    EXPECT_TRUE(runUntil([&] { return server.unansweredClosed == 2; }));
    EXPECT_LT(clock.monotonicNs() - start, ORNXUPnPCtrlPoint::kFetchTimeoutNs);
}

// A television that comes back at another address without a goodbye (a new DHCP lease): its
// announcements from there renew nothing of its old entry. Described there, it replaces the
// old entry; not described there, the old entry runs out with its lease.
TEST_F(ControlPointOnFakeClock, AKnownDeviceAnnouncedFromANewAddressIsInspectedThereOrRunsOut)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    DescriptionServer moved;  // another port: another address of the device
    for (const char* uuid : {"m-1", "m-2"}) {
        const QByteArray path = QByteArray("/") + uuid + ".xml";
        server.answers[path] = {deviceDescription("urn:dial-multiscreen-org:device:dial:1", uuid, "/s.xml"),
                                {}};
        feed(aliveNotify(server.url(QString::fromLatin1(path)), QLatin1String(uuid), 100), server.host());
    }
    ASSERT_TRUE(settle([&] { return listener.addedCount() == 2; }));

    // m-2 answers at its new address: the old entry leaves, the new one comes.
    moved.answers["/m-2.xml"] = {deviceDescription("urn:dial-multiscreen-org:device:dial:1", "m-2", "/s.xml"),
                                 {}};
    feed(aliveNotify(moved.url(QStringLiteral("/m-2.xml")), QStringLiteral("m-2"), 100), moved.host());
    ASSERT_TRUE(settle([&] { return listener.addedCount() == 3; }));
    EXPECT_EQ(listener.removed, QStringList{QStringLiteral("m-2")});
    EXPECT_EQ(listener.added[2]->location, QUrl(moved.url(QStringLiteral("/m-2.xml"))));
    EXPECT_EQ(point->rootDevices().size(), 2u);

    // m-1 announces itself at its new address every 20 s, where nothing describes it: its
    // old entry is not renewed and leaves once its 100 s have passed.
    for (int i = 1; i <= 6; ++i) {
        feed(aliveNotify(moved.url(QStringLiteral("/m-1.xml")), QStringLiteral("m-1"), 100), moved.host());
        ASSERT_TRUE(runUntil([&] { return log.text().count("description of m-1 not fetched") == i; }))
            << "announcement " << i;
        feed(aliveNotify(moved.url(QStringLiteral("/m-2.xml")), QStringLiteral("m-2"), 100), moved.host());
        clock.advance(20'000'000'000);
    }
    ASSERT_TRUE(runUntil([&] { return listener.removed.size() == 2; }));
    EXPECT_EQ(listener.removed.last(), QStringLiteral("m-1"));
    ASSERT_EQ(point->rootDevices().size(), 1u) << "m-2 renewed its lease at its new address";
    EXPECT_EQ(requestsFor(moved, "/m-2.xml"), 1) << "and was not inspected again";
}

// One device on the LAN floods it with announcements of ever new devices, whose descriptions
// hang, fail or succeed. It gets a few inspections at a time and a few entries, never the
// whole of either cap: a television at another address is inspected at once. Drops are
// logged, not each one. A hung or failed inspection frees its place, and so does an entry
// whose lease ran out.
TEST_F(ControlPointOnFakeClock, AFloodFromOneAddressNeverShutsOutAnotherDevice)
{
    constexpr int kPending = ORNXUPnPCtrlPoint::kMaxPendingInspectionsPerHost;
    constexpr int kEntries = ORNXUPnPCtrlPoint::kMaxRootDevicesPerHost;
    // The caps on their own: the guard that holds such an address back first is set wide.
    point = ORNXUPnPCtrlPoint::create(ORNXAnnouncementGuard::unlimited());
    point->AddListener(&listener);
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    DescriptionServer television(QHostAddress(QStringLiteral("127.0.0.2")));
    television.answers["/tv.xml"] = {
        deviceDescription("urn:dial-multiscreen-org:device:dial:1", "tv", "/s.xml"), {}};
    const QByteArray tvAlive =
        aliveNotify(television.url(QStringLiteral("/tv.xml")), QStringLiteral("tv"), 1800);

    enum Kind { Hangs, Described, NotFound, Mixed };
    int next = 0;
    // `count` new devices of the flood, all at once (mixed: in turn).
    auto flood = [&](int count, Kind kind) {
        QList<QByteArray> datagrams;
        for (int end = next + count; next < end; ++next) {
            const QString uuid = QStringLiteral("flood-%1").arg(next);
            const QByteArray path = "/" + uuid.toUtf8() + ".xml";
            const Kind its = kind == Mixed ? Kind(next % 3) : kind;
            if (its == Hangs) server.silent.insert(path);
            if (its == Described)
                server.answers[path] = {
                    deviceDescription("urn:dial-multiscreen-org:device:dial:1", uuid.toLatin1(), "/s.xml"),
                    {}};
            datagrams.append(aliveNotify(server.url(QString::fromLatin1(path)), uuid, 100));
        }
        point->queue().async([this, datagrams] {
            for (const QByteArray& datagram : datagrams) point->handleDatagram(datagram, server.host());
        });
    };
    auto inspected = [&] {
        return std::count_if(server.requests.begin(), server.requests.end(),
                             [](const auto& request) { return request.first.startsWith("/flood-"); });
    };
    auto failed = [&] { return log.text().count("[UPnP] description of flood-"); };
    auto atFloodHost = [&] {
        const auto roots = point->rootDevices();
        return int(std::count_if(roots.begin(), roots.end(),
                                 [&](const auto& root) { return root->location.host() == server.host(); }));
    };
    auto tvKnown = [&] {
        const auto roots = point->rootDevices();
        return std::any_of(roots.begin(), roots.end(), [](const auto& root) { return root->uuid == "tv"; });
    };

    // All at once, the television last.
    flood(2 * ORNXUPnPCtrlPoint::kMaxPendingInspections, Mixed);
    feed(tvAlive, television.host());
    ASSERT_TRUE(settle(tvKnown));
    ASSERT_TRUE(runUntil([&] { return inspected() == kPending; }));
    EXPECT_EQ(log.text().count("not inspected:"), 1) << "one line for the many dropped";

    // The failed ones are done and the hung fetches time out: all their places are free again.
    ASSERT_TRUE(settle([&] { return failed() == 2 && atFloodHost() == 3; }));
    clock.advance(ORNXUPnPCtrlPoint::kFetchTimeoutNs);
    ASSERT_TRUE(runUntil([&] { return failed() == 5; }));
    flood(kPending, NotFound);
    ASSERT_TRUE(runUntil([&] { return inspected() == 2 * kPending; }));
    ASSERT_TRUE(runUntil([&] { return failed() == 5 + kPending; }));

    // The successes fill the flood's own share of entries and no more.
    while (atFloodHost() < kEntries) {
        const int before = atFloodHost();
        flood(kPending, Described);
        ASSERT_TRUE(settle([&] { return atFloodHost() == std::min(kEntries, before + kPending); }));
    }
    const auto full = inspected();
    flood(3, Described);
    testing_support::runFor(200);
    EXPECT_EQ(inspected(), full);
    EXPECT_EQ(atFloodHost(), kEntries);

    // Their leases of 100 s run out (the television renews its own): room for the next one.
    feed(tvAlive, television.host());
    clock.advance(101'000'000'000 + ORNXUPnPCtrlPoint::kFetchTimeoutNs);
    flood(1, Described);
    EXPECT_TRUE(settle([&] { return atFloodHost() == 1; }));
    EXPECT_TRUE(tvKnown());
}

// One address announces a thousand new devices at once, whose descriptions are missing: a
// few are fetched, then the address is held back and the rest dropped without a fetch, with a
// few lines told and one line counting the rest. A television at another address is found
// meanwhile; a good device of the held address is found once the hold is over.
TEST_F(ControlPointOnFakeClock, AnAddressThatFloodsIsHeldBackAndFoundAgainAfterwards)
{
    const ORNXAnnouncementGuard::Limits limits;
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    DescriptionServer television(QHostAddress(QStringLiteral("127.0.0.2")));
    television.answers["/tv.xml"] = {
        deviceDescription("urn:dial-multiscreen-org:device:dial:1", "tv", "/s.xml"), {}};
    server.answers["/good.xml"] = {
        deviceDescription("urn:dial-multiscreen-org:device:dial:1", "good", "/s.xml"), {}};
    QList<QByteArray> flood;
    for (int i = 0; i < 1000; ++i)
        flood.append(aliveNotify(server.url(QStringLiteral("/gone-%1.xml").arg(i)),
                                 QStringLiteral("gone-%1").arg(i), 1800));
    point->queue().async([this, flood] {
        for (const QByteArray& datagram : flood) point->handleDatagram(datagram, server.host());
    });
    feed(aliveNotify(television.url(QStringLiteral("/tv.xml")), QStringLiteral("tv"), 1800),
         television.host());
    ASSERT_TRUE(settle([&] { return listener.addedCount() == 1; }));
    // The first dropped one is told at once with the hold, the rest a second later.
    const QRegularExpression counted(
        QStringLiteral("announcements from %1 in the last [0-9.]+ s: ([0-9]+) announcements of new devices "
                       "dropped \\(held back for [0-9.]+ s more: more than %2 new devices in a second\\)")
            .arg(QRegularExpression::escape(server.host()))
            .arg(limits.newDevicesPerSecond));
    const auto dropped = [&] {
        int sum = 0;
        for (auto it = counted.globalMatch(QString::fromUtf8(log.text())); it.hasNext();)
            sum += it.next().captured(1).toInt();
        return sum;
    };
    ASSERT_TRUE(runUntil([&] { return dropped() == 1; })) << log.text().toStdString();
    clock.advance(ORNXAnnouncementGuard::kWindowNs);
    EXPECT_TRUE(runUntil([&] { return dropped() == 1000 - limits.newDevicesPerSecond; }))
        << log.text().toStdString();
    EXPECT_LE(server.requests.size(), limits.newDevicesPerSecond);
    EXPECT_LE(log.text().count("not fetched: status 404"), limits.toldPerHostPerSecond);

    // Its good device waits for the end of the hold.
    const QByteArray good =
        aliveNotify(server.url(QStringLiteral("/good.xml")), QStringLiteral("good"), 1800);
    feed(good, server.host());
    testing_support::runFor(200);
    EXPECT_EQ(requestsFor(server, "/good.xml"), 0);
    clock.advance(limits.firstHoldNs);
    feed(good, server.host());
    ASSERT_TRUE(settle([&] { return listener.addedCount() == 2; }));
    EXPECT_EQ(listener.added[1]->uuid, QStringLiteral("good"));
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
