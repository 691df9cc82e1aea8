// Ending the UPnP library while one of its threads runs an action's completion that waits for
// the main thread (a completion that drops the last reference to a renderer unregisters its
// observers there): the stop must not hang.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "ORNXDLNA/ORNXUPnPLibrary.h"
#include "platform/MainThread.h"
#include "support/NetnsHosts.h"

namespace {

// Answers one SOAP action at `address` with a GetTransportInfo response, then closes.
class OneAnswerRenderer {
public:
    explicit OneAnswerRenderer(const QString& host) : address_(host)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, address_.toLatin1().constData(), &address.sin_addr);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneAnswerRenderer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    QUrl controlURL() const { return QUrl(QStringLiteral("http://%1:%2/control").arg(address_).arg(port_)); }
    bool ok() const { return port_ != 0; }

private:
    void serve()
    {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        std::string request;
        char buffer[4096];
        // The whole request: its head, then the envelope, which ends with the closing tag.
        while (request.find("Envelope>") == std::string::npos) {
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, size_t(n));
        }
        const std::string body =
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
            "<u:GetTransportInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
            "<CurrentTransportState>PLAYING</CurrentTransportState></u:GetTransportInfoResponse>"
            "</s:Body></s:Envelope>";
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)!::write(connection, answer.data(), answer.size());
        ::close(connection);
    }

    const QString address_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(UPnPLibraryStop, ACompletionWaitingForTheMainThreadDoesNotHangTheStop)
{
    // The UPnP library needs an interface other than loopback: a private test host.
    testing_support::NetnsHosts hosts(2);
    if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
    ASSERT_TRUE(hosts.waitForSettledAddresses(1));
    ASSERT_TRUE(hosts.enterOnThisThread(1));
    const QString address = hosts.host(1).address;
    {
        OneAnswerRenderer tv(address);
        ASSERT_TRUE(tv.ok());
        ORNXUPnPLibrary& library = ORNXUPnPLibrary::instance();
        ASSERT_TRUE(library.start(address));
        std::atomic<bool> called{false};
        std::atomic<bool> served{false};
        ORNXUPnPActionCall action;
        action.name = QStringLiteral("GetTransportInfo");
        action.serviceType = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
        action.controlURL = tv.controlURL();
        action.inputs = {{QStringLiteral("InstanceID"), QStringLiteral("0")}};
        ASSERT_TRUE(library.sendAction(action, [&](ORNXUPnPActionCall&) {
            called = true;
            orv::MainThread::performAndWait([&] { served = true; });
        }));
        // The main thread waits without running its tasks, as it does while it stops the
        // library.
        for (int i = 0; i < 2000 && !called; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(called);
        // A stop that hangs would hang the test: end the process with a message instead.
        std::promise<void> stopped;
        std::thread watchdog([done = stopped.get_future()] {
            if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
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
