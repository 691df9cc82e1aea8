// SSDP discovery of LG televisions: the datagram rules, and node-ssdp televisions in private
// network namespaces (one description fetch per UUID, goodbye, a responder that points at
// another host, a television that stops answering).
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "platform/Clock.h"
#include "support/FakeTaskRunner.h"
#include "support/LogCapture.h"
#include "support/NetnsHosts.h"
#include "support/RunLoop.h"
#include "tvclients/lg/SSDPDiscoveryProvider.h"

namespace {

class RecordingDelegate : public LGTVDiscoveryDelegate {
public:
    void didFindWebOSService(const LGTVFoundService& service) override { found.push_back(service); }
    void didLoseWebOSService(const LGTVFoundService& service) override { lost.push_back(service); }
    void didFailWithError(const QString&) override {}
    std::vector<LGTVFoundService> found;
    std::vector<LGTVFoundService> lost;
};

const QString kType = QStringLiteral("urn:lge-com:service:webos-second-screen:1");

QByteArray answer(const QString& uuid, const QString& location, const QString& type = kType, int status = 200)
{
    return QStringLiteral("HTTP/1.1 %1 OK\r\nST: %2\r\nUSN: uuid:%3::%2\r\nLOCATION: %4\r\n\r\n")
        .arg(status)
        .arg(type, uuid, location)
        .toUtf8();
}

TEST(SSDPDiscoveryProviderTest, ReadsTheSearchAndItsAnswers)
{
    EXPECT_EQ(
        SSDPDiscoveryProvider::searchRequest(kType),
        QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 5\r\n"
                   "ST: urn:lge-com:service:webos-second-screen:1\r\n\r\n"));
    struct Case {
        QString usn;
        std::optional<QString> uuid;
    };
    const Case cases[] = {{QStringLiteral("uuid:1234::") + kType, QStringLiteral("1234")},
                          {QStringLiteral("uuid:ab::cd::") + kType, QStringLiteral("ab::cd")},
                          {QStringLiteral("uuid:1234"), std::nullopt},
                          {QStringLiteral("uuid:::") + kType, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(SSDPDiscoveryProvider::uuidFromUSN(c.usn), c.uuid) << c.usn.toStdString();

    const auto message =
        SSDPDiscoveryProvider::parseMessage("NOTIFY * HTTP/1.1\r\nnt: x\r\nNTS: ssdp:byebye\r\n\r\n");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->method, QStringLiteral("NOTIFY"));
    EXPECT_EQ(message->headers.value(QStringLiteral("nts")), QStringLiteral("ssdp:byebye"));
    EXPECT_FALSE(SSDPDiscoveryProvider::parseMessage("HTTP/1.1 200 OK\r\nST: x\r\n"));

    ServiceDescription record;
    EXPECT_FALSE(SSDPDiscoveryProvider::readDescription("not xml", record));
    ASSERT_TRUE(SSDPDiscoveryProvider::readDescription(
        "<root><device><friendlyName>\n  Living Room "
        "\n</friendlyName><serviceList><service><serviceType>a</serviceType>"
        "</service><service><serviceType>b</serviceType></service></"
        "serviceList><deviceList><device><serviceList>"
        "<service><serviceType>c</serviceType></service></serviceList></device></deviceList></device></root>",
        record));
    EXPECT_EQ(record.friendlyName, QStringLiteral("Living Room"));
    EXPECT_EQ(record.serviceList.size(), 3);
}

TEST(SSDPDiscoveryProviderTest, IgnoresWhatIsNotAnAnswerForTheService)
{
    // None of these may start a fetch: a 404, another type, a USN without "::", no Location,
    // and a Location on another host than the responder.
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    orv::FakeTaskRunner runner(clock);
    auto delegate = std::make_shared<RecordingDelegate>();
    SSDPDiscoveryProvider provider(&runner);
    provider.setDelegate(delegate);
    provider.startDiscovery();
    const QString sender = QStringLiteral("127.0.0.1");
    provider.handleDatagram(
        answer(QStringLiteral("a"), QStringLiteral("http://127.0.0.1:1/d.xml"), kType, 404), sender);
    provider.handleDatagram(answer(QStringLiteral("b"), QStringLiteral("http://127.0.0.1:1/d.xml"),
                                   QStringLiteral("urn:other:1")),
                            sender);
    provider.handleDatagram("HTTP/1.1 200 OK\r\nST: " + kType.toUtf8() +
                                "\r\nUSN: uuid:c\r\nLOCATION: http://127.0.0.1:1/\r\n\r\n",
                            sender);
    provider.handleDatagram("HTTP/1.1 200 OK\r\nST: " + kType.toUtf8() + "\r\nUSN: uuid:d::x\r\n\r\n",
                            sender);
    provider.handleDatagram(answer(QStringLiteral("e"), QStringLiteral("http://10.9.9.9:1/d.xml")), sender);
    provider.handleDatagram(answer(QStringLiteral("f"), QStringLiteral("file:///etc/passwd")), sender);
    testing_support::runMainThreadUntilIdle();
    EXPECT_TRUE(delegate->found.empty());
    provider.stopDiscovery();
}

// One address answers for a thousand televisions at once, each with its description on
// another host: a few lines are told, then the address is held back and one line a second
// counts what was dropped and left out; another address is told as before.
TEST(SSDPDiscoveryProviderTest, AFloodFromOneAddressIsCountedNotLoggedLineByLine)
{
    const ORNXAnnouncementGuard::Limits limits;
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    orv::FakeTaskRunner runner(clock);
    SSDPDiscoveryProvider provider(&runner);
    provider.startDiscovery();
    for (int i = 0; i < 1000; ++i)
        provider.handleDatagram(
            answer(QStringLiteral("flood-%1").arg(i), QStringLiteral("http://10.9.9.9:1/d.xml")),
            QStringLiteral("127.0.0.1"));
    provider.handleDatagram(answer(QStringLiteral("tv"), QStringLiteral("http://10.9.9.8:1/d.xml")),
                            QStringLiteral("127.0.0.3"));
    runner.advanceMs(1000);
    const QByteArray text = log.text();
    EXPECT_EQ(text.count("ignored the LG television flood-"), limits.toldPerHostPerSecond);
    EXPECT_EQ(text.count("ignored the LG television tv at 127.0.0.3"), 1);
    // The first line left out is counted at once, the rest a second later.
    const auto sum = [&](const QString& pattern) {
        int total = 0;
        const QRegularExpression counted(
            QStringLiteral("announcements from 127\\.0\\.0\\.1 in the last 1\\.0 s: ") + pattern);
        for (auto it = counted.globalMatch(QString::fromUtf8(text)); it.hasNext();)
            total += it.next().captured(1).toInt();
        return total;
    };
    EXPECT_EQ(sum(QStringLiteral("([0-9]+) announcements of new devices dropped \\(held back")),
              1000 - limits.failuresInARow)
        << text.toStdString();
    EXPECT_EQ(sum(QStringLiteral(".*lines left out: ([0-9]+) location on another host")),
              limits.failuresInARow - limits.toldPerHostPerSecond);
    provider.stopDiscovery();
}

// Collects the JSON event lines of a child process while the main loop turns.
class Events {
public:
    explicit Events(testing_support::ChildProcess* process) : process_(process) {}
    bool waitFor(const QString& event, int count = 1, int timeoutMs = 15000)
    {
        return testing_support::runUntil([&] { return this->count(event) >= count; }, timeoutMs);
    }
    int count(const QString& event, const QString& url = {})
    {
        while (auto line = process_->readLine(0)) lines_.push_back(QJsonDocument::fromJson(*line).object());
        int n = 0;
        for (const auto& line : lines_)
            if (line.value(QLatin1String("event")).toString() == event &&
                (url.isEmpty() || line.value(QLatin1String("url")).toString() == url))
                ++n;
        return n;
    }

private:
    testing_support::ChildProcess* process_;
    std::vector<QJsonObject> lines_;
};

QString fakeScript()
{
    return testing_support::sourceDir() + QStringLiteral("/tests/peers/lg-ssdp-fake.js");
}

TEST(SSDPDiscoveryProviderTest, FindsATelevisionOnceAndLosesItWhenItSaysGoodbye)
{
    testing_support::NetnsHosts hosts(3);
    if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
    auto* tv = hosts.start(1, QStringLiteral("node"),
                           {fakeScript(), QStringLiteral("--address"), hosts.host(1).address,
                            QStringLiteral("--uuid"), QStringLiteral("1234")});
    // A second responder that sends us to the first television's address for its description.
    auto* liar = hosts.start(3, QStringLiteral("node"),
                             {fakeScript(), QStringLiteral("--address"), hosts.host(3).address,
                              QStringLiteral("--uuid"), QStringLiteral("5678"), QStringLiteral("--location"),
                              QStringLiteral("http://%1:56790/other.xml").arg(hosts.host(1).address)});
    Events tvEvents(tv), liarEvents(liar);
    ASSERT_TRUE(tvEvents.waitFor(QStringLiteral("ready")));
    ASSERT_TRUE(liarEvents.waitFor(QStringLiteral("ready")));

    ASSERT_TRUE(hosts.enterOnThisThread(2));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto provider = std::make_unique<SSDPDiscoveryProvider>();
    provider->setDelegate(delegate);
    provider->startDiscovery();
    ASSERT_TRUE(testing_support::runUntil([&] { return !delegate->found.empty(); }, 15000));
    EXPECT_EQ(delegate->found.front().UUID, QStringLiteral("1234"));
    EXPECT_EQ(delegate->found.front().address, hosts.host(1).address);
    const auto services = provider->foundServices();
    ASSERT_EQ(services.size(), 1);
    EXPECT_EQ(services.front().friendlyName, QStringLiteral("Living Room"));
    EXPECT_EQ(services.front().serviceId, QStringLiteral("webOS TV"));
    EXPECT_EQ(services.front().port, 3001u);

    // Searches and announcements go on; the description is fetched once, the liar's never.
    testing_support::runFor(4500);
    EXPECT_EQ(delegate->found.size(), 1u);
    EXPECT_EQ(tvEvents.count(QStringLiteral("http"), QStringLiteral("/desc.xml")), 1);
    EXPECT_EQ(tvEvents.count(QStringLiteral("http"), QStringLiteral("/other.xml")), 0);

    ASSERT_TRUE(tv->writeInput("{\"cmd\":\"bye\"}\n"));
    ASSERT_TRUE(testing_support::runUntil([&] { return !delegate->lost.empty(); }, 10000));
    EXPECT_EQ(delegate->lost.front().UUID, QStringLiteral("1234"));
    EXPECT_TRUE(provider->foundServices().isEmpty());
    provider.reset();
    hosts.leaveOnThisThread();
}

TEST(SSDPDiscoveryProviderTest, ATelevisionThatStopsAnsweringLeavesTheList)
{
    testing_support::NetnsHosts hosts(2);
    if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
    auto* tv = hosts.start(1, QStringLiteral("node"),
                           {fakeScript(), QStringLiteral("--address"), hosts.host(1).address,
                            QStringLiteral("--uuid"), QStringLiteral("1234")});
    Events tvEvents(tv);
    ASSERT_TRUE(tvEvents.waitFor(QStringLiteral("ready")));
    ASSERT_TRUE(hosts.enterOnThisThread(2));
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    orv::FakeTaskRunner runner(clock);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto provider = std::make_unique<SSDPDiscoveryProvider>(&runner);
    provider->setDelegate(delegate);
    provider->startDiscovery();
    ASSERT_TRUE(testing_support::runUntil([&] { return !delegate->found.empty(); }, 15000));

    tv->terminate();  // gone without a goodbye
    for (int i = 0; i < 5; ++i) runner.advance(SSDPDiscoveryProvider::kSearchIntervalNs);
    testing_support::runFor(200);  // answers still in flight
    EXPECT_TRUE(delegate->lost.empty()) << "50 s of silence is not yet gone";
    for (int i = 0; i < 2; ++i) runner.advance(SSDPDiscoveryProvider::kSearchIntervalNs);
    ASSERT_EQ(delegate->lost.size(), 1u);
    EXPECT_EQ(delegate->lost.front().UUID, QStringLiteral("1234"));
    provider.reset();
    hosts.leaveOnThisThread();
}

}  // namespace
