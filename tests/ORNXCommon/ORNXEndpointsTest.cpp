#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/ORNXLogRemoteEvent.h"
#include "ORNXCommon/ORNXLogUploader.h"
#include "ORNXCommon/ORNXNetworkAccess.h"
#include "ORNXCommon/WebServiceAccess/ORNXDLNAWebMethodCall.h"
#include "ORNXModel/renderers/ORNXRendererDeviceDescription.h"
#include "platform/Settings.h"
#include "support/RunLoop.h"

namespace {

// With no endpoint set, every facility that talks to the maker's services finishes without
// making a single request through the network layer.
TEST(ORNXEndpointsTest, DefaultConfigurationSendsNothing)
{
    testing_support::makeTempDir(true);
    std::atomic<int> observed{0};
    ORNXNetworkAccess::setRequestObserver(
        [&](QNetworkAccessManager::Operation, const QNetworkRequest&) { ++observed; });
    const quint64 before = ORNXNetworkAccess::requestCount();

    std::vector<std::shared_ptr<ORNXWebMethodCall>> calls{
        ORNXDLNAWebMethodCall::getRendererCapabilities(),
        ORNXDLNAWebMethodCall::addDeviceSDK(
            ORNXRendererDeviceDescription(ORNXRendererDeviceDescription::DeviceData{})),
        ORNXDLNAWebMethodCall::sendLog(),
    };
    int finished = 0;
    for (const auto& call : calls) {
        call->setCompletionHandlerBlock(
            [&](ORNXWebMethodCall& c) {
                EXPECT_EQ(c.status(), ORNXWebMethodCall::StatusOtherError);
                ++finished;
            },
            QCoreApplication::instance());
        call->perform();
    }
    std::atomic<int> uploads{0};
    ORNXLogUploader::shared().sendLogFile(QStringLiteral("report"), QStringLiteral("me@example.com"),
                                          [&](bool sent) {
                                              EXPECT_FALSE(sent);
                                              ++uploads;
                                          });
    ORNXLogUploader::shared().sendLogFile(QStringLiteral("report"), [&](bool sent) {
        EXPECT_FALSE(sent);
        ++uploads;
    });
    ORNXLogRemoteEvent(nullptr, QStringLiteral("event"), false, QStringLiteral("UNSUPPORTED_DEVICE"));

    ASSERT_TRUE(testing_support::runUntil([&] { return finished == 3 && uploads == 2; }));
    // Nothing that the facilities left running on the network thread or in timers sends a
    // request later either: a span of real time in which nothing may happen.
    testing_support::runFor(200);
    EXPECT_EQ(ORNXNetworkAccess::requestCount(), before);
    EXPECT_EQ(observed.load(), 0);
    ORNXNetworkAccess::setRequestObserver(nullptr);
}

TEST(ORNXEndpointsTest, SecureEndpointsMustBeHTTPS)
{
    testing_support::makeTempDir(true);
    const char* key = ORNXEndpoints::kRemoteEventLogURLSetting;
    const struct {
        const char* value;
        bool accepted;
    } cases[] = {{"", false},
                 {"http://logs.example", false},
                 {"ftp://logs.example", false},
                 {"https://", false},
                 {"https://logs.example:4242", true}};
    for (const auto& c : cases) {
        orv::Settings::standard().setValue(QLatin1String(key), QLatin1String(c.value));
        EXPECT_EQ(!ORNXEndpoints::secureEndpoint(key, QStringLiteral("test")).isEmpty(), c.accepted)
            << c.value;
    }
    orv::Settings::standard().remove(QLatin1String(key));
}

}  // namespace
