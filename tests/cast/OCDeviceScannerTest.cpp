// The Cast device scanner over a fake DNS-SD browser: which address a device is announced
// with, and what is reported after a stop and a new start.
#include <gtest/gtest.h>

#include "FakeServiceBrowser.h"
#include "cast/OCDevice.h"
#include "cast/OCDeviceScanner.h"
#include "cast/OCDeviceScannerListener.h"
#include "platform/Clock.h"
#include "support/FakeTaskRunner.h"

namespace {

using Address = OCServiceBrowser::Address;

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

class Scanner : public ::testing::Test {
protected:
    void SetUp() override
    {
        scanner_->addListener(listener_);
        scanner_->startScan();
    }
    void settle() { runner_.runUntilIdle(); }

    orv::FakeClock clock_;
    orv::FakeTaskRunner runner_{clock_};
    std::shared_ptr<FakeServiceBrowser::Hub> hub_ = std::make_shared<FakeServiceBrowser::Hub>();
    std::shared_ptr<OCDeviceScanner> scanner_ =
        OCDeviceScanner::create(FakeServiceBrowser::factory(hub_), &runner_);
    std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};

struct AddressCase {
    const char* name;
    QList<Address> addresses;
    QString expectedAddress;  // empty: not announced
    uint32_t expectedPort;
};

class ScannerAddresses : public Scanner, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(ScannerAddresses, FirstUsableAddressIsAnnounced)
{
    const AddressCase& c = GetParam();
    hub_->found(QStringLiteral("Kitchen"));
    settle();
    hub_->resolved(QStringLiteral("Kitchen"), c.addresses);
    settle();
    if (c.expectedAddress.isEmpty()) {
        EXPECT_TRUE(listener_->online.empty());
        return;
    }
    ASSERT_EQ(listener_->online.size(), 1u);
    EXPECT_EQ(listener_->online[0]->ipAddress(), c.expectedAddress);
    EXPECT_EQ(listener_->online[0]->servicePort(), c.expectedPort);
    EXPECT_EQ(listener_->online[0]->friendlyName(), QStringLiteral("Kitchen"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScannerAddresses,
    ::testing::Values(AddressCase{"IPv4", {{QHostAddress("10.0.0.5"), 8009}}, "10.0.0.5", 8009},
                      AddressCase{"IPv6BeforeIPv4",
                                  {{QHostAddress("fe80::1%2"), 8009}, {QHostAddress("10.0.0.5"), 8009}},
                                  "fe80::1",
                                  8009},
                      AddressCase{"PortZeroSkipped",
                                  {{QHostAddress("10.0.0.5"), 0}, {QHostAddress("10.0.0.6"), 8010}},
                                  "10.0.0.6",
                                  8010},
                      AddressCase{"OnlyPortZero", {{QHostAddress("10.0.0.5"), 0}}, "", 0},
                      AddressCase{"NoAddress", {}, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scanner, FoundServicesAreResolvedWithAFiveSecondLimit)
{
    hub_->found(QStringLiteral("Kitchen"));
    settle();
    EXPECT_EQ(hub_->resolveRequests(), QStringList{"Kitchen"});
    EXPECT_EQ(hub_->resolveTimeouts(), std::vector<int64_t>{5'000'000'000});
    EXPECT_EQ(hub_->type, QStringLiteral("_googlecast._tcp"));
}

TEST_F(Scanner, ResolvedTwiceIsAnnouncedTwice)
{
    hub_->found(QStringLiteral("Kitchen"));
    hub_->resolved(QStringLiteral("Kitchen"), {{QHostAddress("10.0.0.5"), 8009}});
    hub_->resolved(QStringLiteral("Kitchen"), {{QHostAddress("10.0.0.5"), 8009}});
    settle();
    EXPECT_EQ(listener_->online.size(), 2u);
}

TEST_F(Scanner, RemovalReportsTheLastAddressOrNone)
{
    hub_->found(QStringLiteral("Kitchen"));
    hub_->resolved(QStringLiteral("Kitchen"), {{QHostAddress("10.0.0.5"), 8009}});
    hub_->found(QStringLiteral("Attic"));
    hub_->removed(QStringLiteral("Kitchen"));
    hub_->removed(QStringLiteral("Attic"));  // never resolved
    settle();
    ASSERT_EQ(listener_->offline.size(), 2u);
    EXPECT_EQ(listener_->offline[0]->ipAddress(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(listener_->offline[0]->servicePort(), 8009u);
    EXPECT_EQ(listener_->offline[1]->ipAddress(), QString());
    EXPECT_EQ(listener_->offline[1]->servicePort(), 0u);
    EXPECT_EQ(listener_->offline[1]->friendlyName(), QStringLiteral("Attic"));
}

TEST_F(Scanner, AfterStopOnlyAResolutionUnderWayIsAnnouncedAndARestartFindsDevicesAgain)
{
    hub_->found(QStringLiteral("Kitchen"));
    settle();
    OCServiceBrowser::Handlers old = hub_->handlers;  // the stopped browser's events
    scanner_->stopScan();
    old.found(QStringLiteral("Attic"));
    old.removed(QStringLiteral("Kitchen"));
    old.resolved(QStringLiteral("Kitchen"), {{QHostAddress("10.0.0.5"), 8009}});
    settle();
    EXPECT_EQ(hub_->resolveRequests(), QStringList{"Kitchen"});
    EXPECT_TRUE(listener_->offline.empty());
    EXPECT_EQ(listener_->online.size(), 1u);

    scanner_->startScan();
    EXPECT_EQ(hub_->browsersStarted(), 2);
    hub_->found(QStringLiteral("Kitchen"));
    hub_->resolved(QStringLiteral("Kitchen"), {{QHostAddress("10.0.0.5"), 8009}});
    settle();
    EXPECT_EQ(listener_->online.size(), 2u);
}

}  // namespace
