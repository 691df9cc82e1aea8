// The addresses a fetch on a television's behalf may connect to: the LAN and the internet,
// never this machine, link-local, multicast or broadcast.
#include <gtest/gtest.h>

#include <QNetworkInterface>

#include "ORNXCommon/ORNXFetchTarget.h"

TEST(FetchTarget, KeepsTheLanAndRefusesThisMachine)
{
    for (const char* allowed : {"192.168.1.20", "10.0.0.5", "172.16.4.4", "93.184.216.34", "fd00::5",
                                "2001:db8::1", "::ffff:192.168.1.20"}) {
        SCOPED_TRACE(allowed);
        EXPECT_TRUE(ORNXFetchTarget::isAllowed(QHostAddress(QString::fromLatin1(allowed)), 80));
    }
    for (const char* refused :
         {"127.0.0.1", "127.5.5.5", "0.0.0.0", "0.1.2.3", "::", "::1", "::ffff:127.0.0.1", "::ffff:0.0.0.0",
          "169.254.1.1", "fe80::1", "224.0.0.251", "239.255.255.250", "ff02::1", "255.255.255.255"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(ORNXFetchTarget::isAllowed(QHostAddress(QString::fromLatin1(refused)), 80));
    }
    for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
        SCOPED_TRACE(own.toString().toStdString());
        EXPECT_FALSE(ORNXFetchTarget::isAllowed(own, 80));
    }
}

TEST(FetchTarget, ANameIsRefusedWhenAnyOfItsAddressesIs)
{
    QHostInfo mixed;
    mixed.setHostName(QStringLiteral("media.example"));
    mixed.setAddresses(
        {QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress(QStringLiteral("127.0.0.1"))});
    QString error;
    EXPECT_TRUE(ORNXFetchTarget::pick(mixed, 80, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    mixed.setAddresses(
        {QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress(QStringLiteral("10.0.0.2"))});
    EXPECT_EQ(ORNXFetchTarget::pick(mixed, 80), QHostAddress(QStringLiteral("192.168.1.20")));
    QHostInfo failed;
    failed.setError(QHostInfo::HostNotFound);
    EXPECT_TRUE(ORNXFetchTarget::pick(failed, 80).isNull());

    // Only the named endpoint is let through for a test, not the whole address.
    ORNXFetchTarget::allowEndpointForTesting(QHostAddress::LocalHost, 4321);
    EXPECT_TRUE(ORNXFetchTarget::isAllowed(QHostAddress::LocalHost, 4321));
    EXPECT_FALSE(ORNXFetchTarget::isAllowed(QHostAddress::LocalHost, 4322));
    ORNXFetchTarget::forgetEndpointForTesting(QHostAddress::LocalHost, 4321);
    EXPECT_FALSE(ORNXFetchTarget::isAllowed(QHostAddress::LocalHost, 4321));
}

// Our own HTTP server's port is reachable for the URLs the app produced (the proxy relays our
// files) and never for a URL a device hands us, on any address of this machine.
TEST(FetchTarget, OurOwnServerIsReachedOnlyByTheAppsOwnURLs)
{
    using Own = ORNXFetchTarget::OwnServer;
    constexpr quint16 kPort = 47'891;  // any port no test server takes
    QList<QHostAddress> ours = QNetworkInterface::allAddresses();
    ours << QHostAddress(QStringLiteral("127.0.0.1")) << QHostAddress(QStringLiteral("::1"))
         << QHostAddress(QStringLiteral("::ffff:127.0.0.1"));
    // A URL names an address without its interface (a link-local one is refused anyway).
    const auto urlOf = [&](const QHostAddress& address, quint16 port) {
        QHostAddress unscoped = address;
        unscoped.setScopeId(QString());
        QUrl url(QStringLiteral("http://host/description.xml"));
        url.setHost(unscoped.toString());
        url.setPort(port);
        return url;
    };

    ORNXFetchTarget::allowOwnServer(kPort);
    for (const QHostAddress& address : ours) {
        SCOPED_TRACE(address.toString().toStdString());
        EXPECT_FALSE(ORNXFetchTarget::isAllowed(address, kPort)) << "a device's URL";
        EXPECT_FALSE(ORNXFetchTarget::mayBeAllowed(urlOf(address, kPort)));
        QHostInfo resolved;
        resolved.setAddresses({address});
        EXPECT_TRUE(ORNXFetchTarget::pick(resolved, kPort).isNull());

        EXPECT_TRUE(ORNXFetchTarget::isAllowed(address, kPort, Own::Reachable)) << "the app's own URL";
        EXPECT_TRUE(ORNXFetchTarget::mayBeAllowed(urlOf(address, kPort), Own::Reachable));
        EXPECT_EQ(ORNXFetchTarget::pick(resolved, kPort, nullptr, Own::Reachable), address);
        EXPECT_FALSE(ORNXFetchTarget::isAllowed(address, kPort + 1, Own::Reachable)) << "another port";
    }
    ORNXFetchTarget::forgetOwnServer(kPort);
    for (const QHostAddress& address : ours) {
        SCOPED_TRACE(address.toString().toStdString());
        EXPECT_FALSE(ORNXFetchTarget::isAllowed(address, kPort, Own::Reachable)) << "the server stopped";
    }
}
