// Discovery through a real avahi-daemon: the daemon runs in a private network namespace with
// a system bus of its own (a D-Bus daemon started here on a socket in a temporary folder), a
// Cast service is published and withdrawn with avahi-publish-service, and the scanner on the
// Avahi client sees the device come online and go offline.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "cast/OCAvahiServiceBrowser.h"
#include "cast/OCDevice.h"
#include "cast/OCDeviceScanner.h"
#include "cast/OCDeviceScannerListener.h"
#include "support/ChildProcess.h"
#include "support/NetnsHosts.h"
#include "support/RunLoop.h"

namespace {

using testing_support::ChildProcess;

struct Listener : OCDeviceScannerListener {
    std::vector<std::shared_ptr<const OCDevice>> online;
    std::vector<std::shared_ptr<const OCDevice>> offline;
    void deviceDidComeOnline(const std::shared_ptr<const OCDevice>& device) override
    {
        online.push_back(device);
    }
    void deviceDidGoOffline(const std::shared_ptr<const OCDevice>& device) override
    {
        offline.push_back(device);
    }
};

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Sets an environment variable for the test's length.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

TEST(OCAvahiServiceBrowser, PublishedCastServiceComesOnlineAndGoesOffline)
{
    for (const char* tool : {"dbus-daemon", "avahi-daemon", "avahi-publish-service", "unshare"}) {
        if (ChildProcess::run(QStringLiteral("sh"), {"-c", QStringLiteral("command -v %1").arg(tool)})
                .exitCode != 0)
            GTEST_SKIP() << tool << " is not installed";
    }
    testing_support::NetnsHosts hosts(2);
    if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
    const QString dir = testing_support::makeTempDir();
    const QString bus = dir + QStringLiteral("/bus");
    ASSERT_TRUE(writeFile(dir + "/bus.conf", QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
)")
                                                 .arg(bus)
                                                 .toUtf8()));
    ASSERT_TRUE(
        writeFile(dir + "/avahi.conf", QStringLiteral("[server]\nuse-ipv4=yes\nuse-ipv6=no\n"
                                                      "allow-interfaces=%1\nenable-dbus=yes\n"
                                                      "[wide-area]\nenable-wide-area=no\n"
                                                      "[publish]\npublish-workstation=no\npublish-hinfo=no\n")
                                           .arg(hosts.host(1).interfaceName)
                                           .toUtf8()));
    ChildProcess busDaemon;
    ASSERT_TRUE(busDaemon.start(QStringLiteral("dbus-daemon"),
                                {"--config-file=" + dir + "/bus.conf", "--nofork", "--print-address"}));
    ASSERT_TRUE(busDaemon.readLine(10000)) << "the bus did not start";
    const QByteArray address = "unix:path=" + bus.toUtf8();
    ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", address);
    // The daemon's pid file and socket live under /run/avahi-daemon: a private mount keeps
    // parallel tests (and a daemon of the machine) apart.
    hosts.start(1, QStringLiteral("unshare"),
                {"-m", "sh", "-c",
                 QStringLiteral("mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon && "
                                "exec avahi-daemon --no-chroot --no-drop-root --no-rlimits -f %1/avahi.conf")
                     .arg(dir)});

    auto listener = std::make_shared<Listener>();
    auto scanner = OCDeviceScanner::create([] { return std::make_unique<OCAvahiServiceBrowser>(); });
    scanner->addListener(listener);
    scanner->startScan();  // before the daemon is up: the client waits for it
    ChildProcess* publisher =
        hosts.start(1, QStringLiteral("env"),
                    {"DBUS_SYSTEM_BUS_ADDRESS=" + QString::fromUtf8(address), "avahi-publish-service",
                     "--no-fail", "Attic TV", "_googlecast._tcp", "8009"});
    ASSERT_TRUE(testing_support::runUntil([&] { return !listener->online.empty(); }, 30000)) << "not found";
    EXPECT_EQ(listener->online[0]->friendlyName(), QStringLiteral("Attic TV"));
    EXPECT_EQ(listener->online[0]->ipAddress(), hosts.host(1).address);
    EXPECT_EQ(listener->online[0]->servicePort(), 8009u);

    publisher->terminate();
    ASSERT_TRUE(testing_support::runUntil([&] { return !listener->offline.empty(); }, 30000))
        << "not withdrawn";
    EXPECT_EQ(listener->offline[0]->friendlyName(), QStringLiteral("Attic TV"));
    EXPECT_EQ(listener->offline[0]->ipAddress(), hosts.host(1).address) << "the last address it resolved to";
    scanner->stopScan();
}

}  // namespace
