#include <gtest/gtest.h>

#include <QtGlobal>
#include <atomic>
#include <mutex>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXPortScanner.h"
#include "ScriptedHttpServer.h"
#include "support/RunLoop.h"

namespace {

struct Found {
    QString uuid;
    QString url;
    bool operator<(const Found& other) const { return url < other.url; }
    bool operator==(const Found& other) const { return uuid == other.uuid && url == other.url; }
};

struct FoundRecorder : ORNXPortScannerDelegate {
    mutable std::mutex mutex;
    std::vector<Found> found;
    void inspectDeviceFromPortScannerWithUUID(const QString& uuid, const QString& url) override
    {
        std::lock_guard lock(mutex);
        found.push_back({uuid, url});
    }
    std::vector<Found> sorted() const
    {
        std::lock_guard lock(mutex);
        auto copy = found;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
};

ScriptedHttpServer::Handler description(const QByteArray& udn)
{
    return [udn](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.headers = {{"Content-Type", "text/xml"}};
        response.body = "<root><device><UDN>" + udn + "</UDN></device></root>";
        return response;
    };
}

TEST(ORNXPortScannerTest, ProbesTheOwnSlash24AndReportsEveryDescription)
{
    // Two description ports; the devices live on loopback addresses around the own ".7".
    ScriptedHttpServer first(description("uuid:1234"), false, QHostAddress(QStringLiteral("127.0.0.6")));
    ScriptedHttpServer second(description("uuid:dup"), false, QHostAddress(QStringLiteral("127.0.0.8")));
    ASSERT_TRUE(first.ok() && second.ok());
    const quint16 p1 = first.port();
    const quint16 p2 = second.port();
    ScriptedHttpServer sameDevice(description("uuid:dup"), false, QHostAddress(QStringLiteral("127.0.0.8")),
                                  p1);
    ScriptedHttpServer silentPort(
        [](const ScriptedHttpServer::Request&) {
            ScriptedHttpServer::Response response;
            response.closeWithoutAnswer = true;
            return response;
        },
        false, QHostAddress(QStringLiteral("127.0.0.9")), p1);
    ScriptedHttpServer own(description("uuid:own"), false, QHostAddress(QStringLiteral("127.0.0.7")), p1);
    ScriptedHttpServer last(description("uuid:last"), false, QHostAddress(QStringLiteral("127.0.0.255")), p2);
    ASSERT_TRUE(sameDevice.ok() && silentPort.ok() && own.ok() && last.ok());

    auto recorder = std::make_shared<FoundRecorder>();
    std::weak_ptr<ORNXPortScanner> weakScanner;
    {
        auto scanner = ORNXPortScanner::create(QStringLiteral("127.0.0.7"),
                                               {{p1, QStringLiteral("desc.xml")}, {p2, QString()}});
        scanner->setDelegate(recorder);
        scanner->scanNetwork();
        weakScanner = scanner;
        ASSERT_TRUE(testing_support::runUntil([&] { return scanner->isFinished(); }, 120000));
    }
    // The scanner lets go of itself once its fetches are done.
    ASSERT_TRUE(testing_support::runUntil([&] { return weakScanner.expired(); }, 20000));

    const auto at = [](const char* host, quint16 port, const char* path) {
        return QStringLiteral("http://%1:%2/%3").arg(QLatin1String(host)).arg(port).arg(QLatin1String(path));
    };
    std::vector<Found> expected{
        {QStringLiteral("1234"), at("127.0.0.6", p1, "desc.xml")},
        {QStringLiteral("dup"), at("127.0.0.8", p1, "desc.xml")},
        {QStringLiteral("dup"), at("127.0.0.8", p2, "")},
        {QStringLiteral("last"), at("127.0.0.255", p2, "")},
    };
    std::sort(expected.begin(), expected.end());
    const auto found = recorder->sorted();
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].uuid, expected[i].uuid);
        EXPECT_EQ(found[i].url, expected[i].url);
    }
    EXPECT_EQ(own.connectionCount(), 0) << "the own address is skipped";
    EXPECT_GE(silentPort.requestCount(), 1u) << "a port that accepts is asked for its description";
}

// Counts the runtime's warning that a serial queue was destroyed by one of its own tasks.
std::atomic<int> queueDestroyedOnItsThread{0};
QtMessageHandler previousHandler = nullptr;
void countQueueWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("destroyed on its own thread"))) ++queueDestroyedOnItsThread;
    if (previousHandler) previousHandler(type, context, message);
}

// The scanner's last reference may be let go while a socket report runs on its response
// queue; it must then end elsewhere, as the queue cannot join its own thread. Scans of a
// loopback /24 whose ports all refuse end within a fraction of a second, so many of them give
// that race its chances.
TEST(ORNXPortScannerTest, NeverEndsOnItsOwnResponseQueue)
{
    constexpr int kScans = 40;
    constexpr int kAtOnce = 8;
    quint16 closedPort = 0;
    {
        ScriptedHttpServer gone(description("uuid:x"));  // a port that refuses once it is gone
        ASSERT_TRUE(gone.ok());
        closedPort = gone.port();
    }
    queueDestroyedOnItsThread = 0;
    previousHandler = qInstallMessageHandler(countQueueWarnings);
    for (int started = 0; started < kScans; started += kAtOnce) {
        std::vector<std::weak_ptr<ORNXPortScanner>> scans;
        for (int i = 0; i < kAtOnce; ++i) {
            auto scanner = ORNXPortScanner::create(QStringLiteral("127.0.0.7"), {{closedPort, QString()}});
            scanner->scanNetwork();
            scans.push_back(scanner);  // the scan alone keeps it alive from here
        }
        EXPECT_TRUE(testing_support::runUntil(
            [&] {
                return std::all_of(scans.begin(), scans.end(), [](const auto& w) { return w.expired(); });
            },
            60000));
    }
    // A queue destroyed on its own thread deletes its thread object on the main thread.
    testing_support::runMainThreadUntilIdle();
    qInstallMessageHandler(previousHandler);
    EXPECT_EQ(queueDestroyedOnItsThread.load(), 0);
}

TEST(ORNXPortScannerTest, UUIDIsTheUDNTextAfterItsPrefix)
{
    const struct {
        const char* description;
        const char* uuid;  // nullptr: none
    } cases[] = {
        {"<UDN>uuid:1234</UDN>", "1234"},
        {"<x><UDN>uuid:abc-def</UDN><UDN>uuid:2</UDN></x>", "abc-def"},
        {"<UDN>uuid</UDN>", nullptr},    // shorter than the prefix
        {"</UDN><UDN>uuid:1", nullptr},  // closing tag first
        {"<root/>", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const QString uuid = ORNXPortScanner::uuidFromDescription(c.description);
        if (c.uuid) {
            EXPECT_EQ(uuid, QLatin1String(c.uuid)) << c.description;
        } else {
            EXPECT_TRUE(uuid.isNull()) << c.description;
        }
    }
}

TEST(ORNXPortScannerTest, WithoutAnAddressNothingIsProbed)
{
    auto scanner = ORNXPortScanner::create(QStringLiteral("not an address"));
    scanner->scanNetwork();
    EXPECT_TRUE(scanner->isFinished());
}

}  // namespace
