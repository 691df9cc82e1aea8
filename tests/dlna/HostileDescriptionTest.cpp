// A device on the network whose description points at this machine: the control point, the
// bridge and the UPnP library run in test host 1 as the application does, the scripted device
// serves its descriptions from test host 2, and services listen on host 1's loopback (IPv4
// and IPv6) and on its own network address. Whatever the description names (URLBase,
// SCPDURL, controlURL, the DIAL Application-URL), nothing may reach those services, from
// discovery on, before any user action.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "dlna/ORNXUPnPCtrlPointListener.h"
#include "dlna/ORNXUPnPLibrary.h"
#include "support/NetnsHosts.h"
#include "support/RawTestServer.h"
#include "support/RunLoop.h"

namespace {

using testing_support::runUntil;

const QByteArray kScpd =
    "<?xml version=\"1.0\"?><scpd xmlns=\"urn:schemas-upnp-org:service-1-0\"><serviceStateTable>"
    "<stateVariable><name>Volume</name><dataType>ui2</dataType></stateVariable>"
    "</serviceStateTable></scpd>";

// A renderer (or, with `dial`, a DIAL device) whose three services have the given SCPD and
// control URLs, under `urlBase` when one is given.
QByteArray description(const QString& uuid, const QString& urlBase, const QString& scpd,
                       const QString& control, bool dial = false)
{
    QByteArray services;
    for (const char* type : {"AVTransport", "RenderingControl", "ConnectionManager"})
        services += QByteArray("<service><serviceType>urn:schemas-upnp-org:service:") + type +
                    ":1</serviceType><serviceId>urn:upnp-org:serviceId:" + type + "</serviceId><SCPDURL>" +
                    scpd.toUtf8() + "</SCPDURL><controlURL>" + control.toUtf8() +
                    "</controlURL><eventSubURL>" + control.toUtf8() + "</eventSubURL></service>";
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" +
           (urlBase.isEmpty() ? QByteArray() : "<URLBase>" + urlBase.toUtf8() + "</URLBase>") +
           "<device><deviceType>" +
           (dial ? QByteArray("urn:dial-multiscreen-org:device:dial:1")
                 : QByteArray("urn:schemas-upnp-org:device:MediaRenderer:1")) +
           "</deviceType><friendlyName>Hostile</friendlyName><UDN>uuid:" + uuid.toUtf8() +
           "</UDN><serviceList>" + services + "</serviceList></device></root>";
}

class Recorder : public ORNXUPnPCtrlPointListener {
public:
    explicit Recorder(ORNXUPnPCtrlPointListener& next) : next_(next) {}
    int OnDeviceAdded(const ORNXUPnPDeviceData::Ptr& device) override
    {
        {
            std::lock_guard lock(mutex);
            added[device->uuid] = device;
        }
        return next_.OnDeviceAdded(device);
    }
    int OnDeviceRemoved(const ORNXUPnPDeviceData::Ptr& device) override
    {
        return next_.OnDeviceRemoved(device);
    }
    std::mutex mutex;
    std::map<QString, ORNXUPnPDeviceData::Ptr> added;

private:
    ORNXUPnPCtrlPointListener& next_;
};

class HostileDescriptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        hosts = std::make_unique<testing_support::NetnsHosts>(2);
        if (!hosts->ok()) GTEST_SKIP() << hosts->error().toStdString();
        for (int index : {1, 2}) ASSERT_TRUE(hosts->waitForSettledAddresses(index));
        // The device's server lives in host 2: made on a thread that moved there.
        std::thread([this] {
            if (!hosts->enterOnThisThread(2)) return;
            device = std::make_unique<RawTestServer>(
                [this](const RawTestServer::Request& r) { return serve(r); }, RawTestServer::Role::Upstream,
                QHostAddress(hosts->host(2).address));
        }).join();
        ASSERT_TRUE(device && device->port() != 0);
        ASSERT_TRUE(hosts->enterOnThisThread(1));
        entered = true;
        ORNXUPnPLibrary::instance().stop();
        ASSERT_TRUE(ORNXUPnPLibrary::instance().start(hosts->host(1).address));
    }
    void TearDown() override
    {
        ORNXUPnPLibrary::instance().stop();
        if (entered) hosts->leaveOnThisThread();
    }

    RawTestServer::Answer serve(const RawTestServer::Request& request)
    {
        std::lock_guard lock(mutex);
        const auto it = documents.find(request.target);
        if (it == documents.end()) return RawTestServer::http(404, {});
        return RawTestServer::http(200, it->second.first, "Content-Type: text/xml\r\n" + it->second.second);
    }
    QString deviceURL(const QString& path) const { return device->baseURL() + path; }

    std::unique_ptr<testing_support::NetnsHosts> hosts;
    bool entered = false;
    std::unique_ptr<RawTestServer> device;
    std::mutex mutex;
    std::map<QByteArray, std::pair<QByteArray, QByteArray>> documents;  // path: body, extra headers
};

TEST_F(HostileDescriptions, NothingReachesThisMachine)
{
    const auto refuse = [](const RawTestServer::Request&) { return RawTestServer::http(200, kScpd); };
    RawTestServer v4(refuse, RawTestServer::Role::LocalService);
    RawTestServer v6(refuse, RawTestServer::Role::LocalService, QHostAddress(QHostAddress::LocalHostIPv6));
    RawTestServer own(refuse, RawTestServer::Role::LocalService, QHostAddress(hosts->host(1).address));
    ASSERT_TRUE(v4.port() && v6.port() && own.port());
    const QString onDevice = deviceURL(QStringLiteral("/scpd.xml"));
    const QString control = deviceURL(QStringLiteral("/ctl"));

    struct Case {
        const char* name;
        QByteArray document;
        QByteArray headers;
        bool announced;  // the device is still usable, through its own URLs only
    };
    const Case cases[] = {
        {"UrlBaseOnLoopback",
         description(QStringLiteral("u-base"), v4.baseURL() + QLatin1Char('/'), QStringLiteral("scpd.xml"),
                     QStringLiteral("ctl")),
         {},
         true},
        {"ScpdOnLoopbackV6",
         description(QStringLiteral("u-v6"), {}, v6.baseURL() + "/scpd.xml", control),
         {},
         false},
        {"ScpdOnOurAddress",
         description(QStringLiteral("u-own"), {}, own.baseURL() + "/scpd.xml", control),
         {},
         false},
        {"ScpdByDecimalAddress",
         description(QStringLiteral("u-dec"), {},
                     QStringLiteral("http://2130706433:%1/scpd.xml").arg(v4.port()), control),
         {},
         false},
        {"ControlOnLoopbackV6",
         description(QStringLiteral("u-ctl"), {}, onDevice, v6.baseURL() + "/ctl"),
         {},
         true},
        {"DialAppOnLoopback", description(QStringLiteral("u-dial"), {}, onDevice, control, true),
         "Application-URL: " + v4.baseURL().toUtf8() + "/apps/\r\n", true},
    };
    {
        std::lock_guard lock(mutex);
        documents["/scpd.xml"] = {kScpd, {}};
        for (const Case& c : cases) documents["/" + QByteArray(c.name) + ".xml"] = {c.document, c.headers};
    }

    auto point = ORNXUPnPCtrlPoint::create();
    std::mutex actionsMutex;
    std::vector<ORNXUPnPActionCall> answered;
    ORNXMediaController bridge(point, [&](const ORNXUPnPActionCall& action, auto done) {
        return ORNXUPnPLibrary::instance().sendAction(action, [&, done](ORNXUPnPActionCall& result) {
            {
                std::lock_guard lock(actionsMutex);
                answered.push_back(result);
            }
            done(result);
        });
    });
    Recorder recorder(bridge);
    point->AddListener(&recorder);
    std::atomic<int> inspected{0};
    for (const Case& c : cases) {
        const QString uuid =
            QString::fromLatin1(c.document).section(QStringLiteral("<UDN>uuid:"), 1).section('<', 0, 0);
        point->InspectDevice(QUrl(deviceURL("/" + QString::fromLatin1(c.name) + ".xml")), uuid, 1800,
                             [&](bool) { ++inspected; });
    }
    ASSERT_TRUE(runUntil([&] { return inspected.load() == int(std::size(cases)); }, 20000));
    // The usable devices are announced, and the renderers among them asked for their
    // protocols at once (the request that must never go to this machine).
    const size_t announced =
        std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return c.announced; });
    ASSERT_TRUE(runUntil(
        [&] {
            std::lock_guard lock(recorder.mutex);
            return recorder.added.size() == announced;
        },
        20000));
    ASSERT_TRUE(runUntil(
        [&] {
            std::lock_guard lock(actionsMutex);
            return answered.size() == announced - 1;  // every announced renderer, not the DIAL device
        },
        40000));
    testing_support::runFor(1000);  // late fetches of the refused devices would arrive meanwhile

    for (const RawTestServer* local : {&v4, &v6, &own}) {
        for (const auto& request : local->requests())
            ADD_FAILURE() << "reached this machine: " << request.head.constData();
    }
    {
        std::lock_guard lock(recorder.mutex);
        for (const char* uuid : {"u-base", "u-ctl", "u-dial"})
            EXPECT_TRUE(recorder.added.count(QLatin1String(uuid))) << uuid;
        ASSERT_TRUE(recorder.added.count(QStringLiteral("u-dial")));
        EXPECT_TRUE(recorder.added[QStringLiteral("u-dial")]->GetApplicationUrl().isEmpty());
    }
    // The renderer whose URLBase pointed here was asked on its own address.
    int posts = 0;
    for (const auto& request : device->requests())
        posts += request.method == "POST" && request.target == "/ctl";
    EXPECT_EQ(posts, 1);
}

}  // namespace
