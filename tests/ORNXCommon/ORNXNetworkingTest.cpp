#include <gtest/gtest.h>

#include <QThread>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "platform/Settings.h"
#include "support/NetnsHosts.h"
#include "support/RunLoop.h"

namespace {

TEST(ORNXNetworkingTest, TheNetworkThreadRunsItsOwnEventLoop)
{
    QThread* thread = ORNXNetworking::networkThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->objectName(), QStringLiteral("Orvantide Network Thread"));
    ASSERT_NE(ORNXNetworking::networkRunLoop(), nullptr);
    EXPECT_EQ(ORNXNetworking::networkRunLoop()->thread(), thread);
    QThread* ranOn = nullptr;
    ORNXNetworking::performOnNetworkThreadAndWait([&] { ranOn = QThread::currentThread(); });
    EXPECT_EQ(ranOn, thread);
    EXPECT_FALSE(ORNXNetworking::isNetworkThread());

    ORNXNetworking::instance().start();
    EXPECT_TRUE(ORNXNetworking::instance().isStarted());
    EXPECT_EQ(&ORNXNetworking::instance(), &ORNXNetworking::instance());
}

// start() scans on the calling thread, here inside private host 1 whose interface the setting
// names; a second start() scans no more. The network thread's timed scans run outside host 1
// and find no address, which keeps the last one: the address changes only by scans made here.
TEST(ORNXNetworkingTest, StartScansOnceAndASecondStartDoesNothing)
{
    testing_support::makeTempDir(true);
    ORNXNetworking& networking = ORNXNetworking::instance();  // its thread outside host 1
    networking.stop();                                        // a start earlier in this process
    testing_support::NetnsHosts hosts(2);
    if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
    ASSERT_TRUE(hosts.enterOnThisThread(1));
    const QString interfaceName = hosts.host(1).interfaceName;
    const QString setting = QLatin1String(ORNXAddressMonitor::kInterfacesSetting);
    orv::Settings::standard().setValue(setting, interfaceName);
    const auto ip = [&](const QStringList& args) {
        const auto result = hosts.run(1, QStringLiteral("ip"), args);
        EXPECT_TRUE(result.finished && result.exitCode == 0) << result.err.toStdString();
    };

    networking.start();
    EXPECT_TRUE(networking.isStarted());
    EXPECT_EQ(networking.addressMonitor().wifiIPAddress(), hosts.host(1).address) << "start() scans";

    ip({"addr", "del", hosts.host(1).address + QStringLiteral("/24"), "dev", interfaceName});
    ip({"addr", "add", "10.77.0.60/24", "dev", interfaceName});
    networking.start();
    EXPECT_TRUE(networking.isStarted());
    EXPECT_EQ(networking.addressMonitor().wifiIPAddress(), hosts.host(1).address)
        << "a second start() does not scan";
    networking.addressMonitor().updateWifiIPAddress();
    EXPECT_EQ(networking.addressMonitor().wifiIPAddress(), QStringLiteral("10.77.0.60"))
        << "a scan sees the new address";

    orv::Settings::standard().remove(setting);
    hosts.leaveOnThisThread();
}

TEST(ORNXNetworkingTest, NetworkThreadRecordsItsCallStack)
{
    bool delivered = false;
    QString stack;
    ORNXNetworking::getNetworkThreadCallstack(
        [&](const QString& text) {
            delivered = true;
            stack = text;
        },
        50'000'000);
    ASSERT_TRUE(testing_support::runUntil([&] { return delivered; }));
    EXPECT_FALSE(stack.isEmpty());
    EXPECT_LE(stack.count(QLatin1Char('\n')), 128);
}

}  // namespace
