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
