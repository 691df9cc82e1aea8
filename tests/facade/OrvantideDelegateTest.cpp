#include <gtest/gtest.h>

#include <thread>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "facade/Orvantide.h"
#include "facade/OrvantidePrivate.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeOrvantideDelegate.h"

namespace {

TEST(OrvantideDelegateTest, ADelegateWithoutHooksAnswersNotImplementedEverywhere)
{
    OrvantideDelegate bare;
    bool completed = false;
    EXPECT_FALSE(bare.readDataOfLength(18'800, [&](const QByteArray&, bool) { completed = true; }));
    EXPECT_FALSE(bare.readCMAFFragmentsOfMaxLength(
        1, 0, [&](const QByteArray&, int64_t, int64_t, int64_t, int64_t) { completed = true; }));
    EXPECT_FALSE(completed);
    EXPECT_FALSE(bare.showSDKAlertForType(1).has_value());
    EXPECT_FALSE(bare.alertFromSDK(QStringLiteral("t"), QStringLiteral("m"), 1));
    EXPECT_FALSE(bare.isIdle().has_value());
    double duration = 2;
    EXPECT_FALSE(bare.readDataSegmentOfDuration(duration).has_value());
}

TEST(OrvantideDelegateTest, FakeHandsOutWholePacketsAndCompletesWaitingReadsFromTheQueuingThread)
{
    FakeOrvantideDelegate fake;
    fake.queueTSData(QByteArray(188 * 3, 'x'), true);
    QByteArray got;
    bool use192 = false;
    EXPECT_TRUE(fake.readDataOfLength(400, [&](const QByteArray& bytes, bool flag) {
        got = bytes;
        use192 = flag;
    }));
    EXPECT_EQ(got.size(), 188 * 2);
    EXPECT_TRUE(use192);

    std::thread::id completedOn;
    int64_t flags = -1;
    EXPECT_TRUE(
        fake.readCMAFFragmentsOfMaxLength(1, 0, [&](const QByteArray&, int64_t, int64_t, int64_t, int64_t f) {
            completedOn = std::this_thread::get_id();
            flags = f;
        }));
    EXPECT_EQ(fake.pendingCMAFReads(), 1u);
    std::thread muxer([&] { fake.queueCMAFFragment({QByteArray("init"), 0, 0, 1, 4}); });
    const auto muxerId = muxer.get_id();
    muxer.join();
    EXPECT_EQ(completedOn, muxerId);
    EXPECT_EQ(flags, 4);
    EXPECT_EQ(fake.pendingCMAFReads(), 0u);
}

TEST(OrvantideDelegateTest, FakeRecordsWhichAlertTypesItWasAsked)
{
    FakeOrvantideDelegate fake;
    fake.setShowAlertAnswer(true);
    EXPECT_EQ(fake.showSDKAlertForType(7), std::optional<bool>(true));
    EXPECT_EQ(fake.showSDKAlertForType(1), std::optional<bool>(true));
    EXPECT_EQ(fake.alertTypesAsked(), (std::vector<int32_t>{7, 1}));
    EXPECT_TRUE(fake.alerts().empty());
}

TEST(OrvantideTest, FacadeHoldsTheDelegateWithoutOwningIt)
{
    EXPECT_EQ(Orvantide::SDKVersion(), QStringLiteral("not defined"));
    auto delegate = std::make_shared<FakeOrvantideDelegate>();
    Orvantide::setDelegate(delegate);
    EXPECT_EQ(Orvantide::delegate(), delegate);
    delegate.reset();
    EXPECT_EQ(Orvantide::delegate(), nullptr);
}

// The layers below read the facade through the seam it installs, at the time of each call.
TEST(OrvantideTest, InstalledFacadeAnswersFromTheSDKCore)
{
    Orvantide::installSDKFacade();
    const auto installed = ORNXSDKFacade::installed();
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->SDKVersion(), Orvantide::SDKVersion());
    auto delegate = std::make_shared<FakeOrvantideDelegate>();
    auto features = std::make_shared<FakeFeatures>();
    Orvantide::setDelegate(delegate);
    Orvantide::setFeatures(features);
    OrvantidePrivate::sharedInstance().setDocumentRoot(QStringLiteral("/srv/media"));
    EXPECT_EQ(ORNXSDKFacade::hostDelegate(), delegate);
    EXPECT_EQ(ORNXSDKFacade::hostFeatures(), features);
    EXPECT_EQ(installed->documentRoot(), QStringLiteral("/srv/media"));
    EXPECT_EQ(ORNXSDKFacade::serverURL(), Orvantide::HttpServerURL());
    delegate.reset();
    EXPECT_EQ(ORNXSDKFacade::hostDelegate(), nullptr) << "held without ownership";

    Orvantide::setFeatures(nullptr);
    OrvantidePrivate::sharedInstance().setDocumentRoot(QString());
    ORNXSDKFacade::install(nullptr);
    EXPECT_EQ(ORNXSDKFacade::hostDelegate(), nullptr);
    EXPECT_TRUE(ORNXSDKFacade::serverURL().isEmpty());
}

}  // namespace
