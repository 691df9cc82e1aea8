// Ending the UPnP library while one of its threads runs an action's completion that waits for
// the main thread (a completion that drops the last reference to a renderer unregisters its
// observers there): the stop must not hang.
#include <gtest/gtest.h>

#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "dlna/ORNXUPnPLibrary.h"
#include "platform/MainThread.h"
#include "support/NetnsHosts.h"
#include "support/RawTestServer.h"
#include "support/TimeScale.h"

namespace {

const QByteArray kTransportInfo =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
    "<u:GetTransportInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
    "<CurrentTransportState>PLAYING</CurrentTransportState></u:GetTransportInfoResponse>"
    "</s:Body></s:Envelope>";

TEST(UPnPLibraryStop, ACompletionWaitingForTheMainThreadDoesNotHangTheStop)
{
    // The UPnP library needs an interface other than loopback: a private test host.
    testing_support::NetnsHosts hosts(2);
    if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
    ASSERT_TRUE(hosts.waitForSettledAddresses(1));
    ASSERT_TRUE(hosts.enterOnThisThread(1));
    const QString address = hosts.host(1).address;
    {
        // Made inside host 1, so it listens on that host's loopback.
        RawTestServer tv([](const RawTestServer::Request&) {
            return RawTestServer::http(200, kTransportInfo, "Content-Type: text/xml; charset=\"utf-8\"\r\n");
        });
        ASSERT_NE(tv.port(), 0);
        ORNXUPnPLibrary& library = ORNXUPnPLibrary::instance();
        ASSERT_TRUE(library.start(address));
        std::atomic<bool> called{false};
        std::atomic<bool> served{false};
        ORNXUPnPActionCall action;
        action.name = QStringLiteral("GetTransportInfo");
        action.serviceType = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
        action.controlURL = QUrl(tv.baseURL() + QStringLiteral("/control"));
        action.inputs = {{QStringLiteral("InstanceID"), QStringLiteral("0")}};
        ASSERT_TRUE(library.sendAction(action, [&](ORNXUPnPActionCall&) {
            called = true;
            orv::MainThread::performAndWait([&] { served = true; });
        }));
        // The main thread waits without running its tasks, as it does while it stops the
        // library.
        for (int i = 0; i < 2000 * testing_support::timeScale() && !called; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(called);
        // A stop that hangs would hang the test: end the process with a message instead.
        std::promise<void> stopped;
        std::thread watchdog([done = stopped.get_future()] {
            if (done.wait_for(testing_support::scaled(std::chrono::seconds(60))) == std::future_status::ready)
                return;
            std::fputs("FAIL: the UPnP library's stop hangs\n", stderr);
            std::_Exit(1);
        });
        library.stop();
        stopped.set_value();
        watchdog.join();
        EXPECT_TRUE(served || !called);
        EXPECT_FALSE(library.isStarted());
    }
    hosts.leaveOnThisThread();
}

}  // namespace
