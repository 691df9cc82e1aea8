// The Samsung finder and device without the network: which televisions the support list
// admits, the identity a device shows as it learns of its app and its playback URL, and how
// the renderer registry hands renderers to the finder and takes them back.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ORNXCommon/ORNXSDKFacade.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXReceiverAppFinders.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeSDKFacade.h"
#include "support/RunLoop.h"
#include "tvclients/SamsungLGFinders.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/samsung/SAMSUNGWSDevice.h"
#include "tvclients/samsung/SAMSUNGWSFinder.h"

namespace {

std::shared_ptr<ORNXRendererDevice> samsungRenderer(const std::optional<QString>& productCap,
                                                    const QString& uuid = QStringLiteral("dmr-uuid"),
                                                    const QString& host = QStringLiteral("10.0.0.7"))
{
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setUuid(uuid);
    device->setLocation(QStringLiteral("http://%1:9197/dmr").arg(host));
    device->setHost(host);
    device->setFriendlyName(QStringLiteral("Living room"));
    device->setManufacturer(QStringLiteral("Samsung Electronics"));
    device->setModelName(QStringLiteral("UE55RU7400"));
    device->setProductCap(productCap);
    return device;
}

class SAMSUNGWSFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        features->samsungNative = true;
        features->samsungNativeApp = QStringLiteral("Qh7WkP2xLd.Orvantide");
        sdk->setFeatures(features);
    }
    void TearDown() override
    {
        testing_support::runMainThreadUntilIdle();
        ORNXReceiverAppFinders::install(nullptr);
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        ORNXSDKFacade::install(nullptr);
    }
    // The registry with this test's finder behind its Samsung hook.
    void installRegistry()
    {
        ORNXMediaControllerWrapper::setDefaultWrapper(wrapper);
        ORNXReceiverAppFinders::install(
            std::make_shared<SamsungLGFinders>([f = finder] { return f; }, [] { return nullptr; }));
    }
    std::vector<QString> registered()
    {
        testing_support::runMainThreadUntilIdle();
        std::vector<QString> entries;
        for (const auto& device : wrapper->rendererDevices())
            entries.push_back(device->uuid().value_or(QString()) + QLatin1Char('/') +
                              device->alias().value_or(QString()));
        return entries;
    }

    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeSDKFacade> sdk = FakeSDKFacade::install();
    std::shared_ptr<SAMSUNGWSFinder> finder = SAMSUNGWSFinder::create();
    std::shared_ptr<ORNXMediaControllerWrapper> wrapper = std::make_shared<ORNXMediaControllerWrapper>();
};

struct SupportCase {
    const char* name;
    std::optional<QVariantList> list;
    std::optional<QString> productCap;
    bool becomesSamsungDevice;
};

class SamsungSupportList : public SAMSUNGWSFinderTest, public ::testing::WithParamInterface<SupportCase> {};

TEST_P(SamsungSupportList, AdmitsTizenTelevisionsOfListedYears)
{
    const auto& c = GetParam();
    if (c.list) finder->setSamsungNativeAppSupportList(*c.list);
    const auto renderer = samsungRenderer(c.productCap);
    const auto answer = finder->FindNativePlayerOnDevice(renderer);
    const auto samsung = std::dynamic_pointer_cast<SAMSUNGWSDevice>(answer);
    EXPECT_EQ(samsung != nullptr, c.becomesSamsungDevice);
    if (!samsung) {
        EXPECT_EQ(answer, renderer) << "handed back unchanged";
        EXPECT_TRUE(finder->devices().empty());
        return;
    }
    // A new device shows itself as the DLNA renderer until its app is found.
    EXPECT_EQ(samsung->uuid(), QStringLiteral("dmr-uuid"));
    EXPECT_EQ(samsung->alias(), QStringLiteral("SamsungTV"));
    EXPECT_EQ(samsung->mrType(), ORNXRendererKindDLNA);
    EXPECT_EQ(finder->deviceWithDLNAUUID(QStringLiteral("dmr-uuid")), samsung);
    EXPECT_EQ(finder->FindNativePlayerOnDevice(samsung), samsung) << "a Samsung device is kept as it is";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SamsungSupportList,
    ::testing::Values(
        SupportCase{"ListedYear", QVariantList{"Y2018", "Y2019"}, QStringLiteral("TIZEN,Y2019,UHD_SCREEN"),
                    true},
        SupportCase{"LowerCaseEntryNeverMatches", QVariantList{"y2019"}, QStringLiteral("TIZEN,Y2019"),
                    false},
        SupportCase{"LowerCaseTizenCounts", QVariantList{"Y2019"}, QStringLiteral("tizen,y2019"), true},
        SupportCase{"YearNotListed", QVariantList{"Y2020"}, QStringLiteral("TIZEN,Y2019"), false},
        SupportCase{"NotTizen", QVariantList{"Y2019"}, QStringLiteral("Y2019,UHD_SCREEN"), false},
        SupportCase{"NoListYet", std::nullopt, QStringLiteral("TIZEN,Y2019"), false},
        SupportCase{"EmptyList", QVariantList{}, QStringLiteral("TIZEN,Y2019"), false},
        SupportCase{"NonStringEntriesNeverMatch", QVariantList{2019, true}, QStringLiteral("TIZEN,2019,TRUE"),
                    false},
        SupportCase{"NoProductCapabilities", QVariantList{"Y2019"}, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct IdentityCase {
    const char* name;
    bool active;
    QString url;
    bool relay;
    QString uuid;
    QString alias;
    int32_t kind;
};

class SamsungIdentity : public SAMSUNGWSFinderTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(SamsungIdentity, FollowsTheAppAndThePlaybackURL)
{
    const auto& c = GetParam();
    const auto device =
        SAMSUNGWSDevice::initWithDevice(samsungRenderer(QStringLiteral("TIZEN,Y2019")), finder);
    if (c.relay) device->markAsRelayPlayer();
    device->setIsActiveWSDevice(c.active);
    device->setPlaybackURL(c.url);
    EXPECT_EQ(device->uuid(), c.uuid);
    EXPECT_EQ(device->alias(), c.alias);
    EXPECT_EQ(device->mrType(), c.kind);
    // Asking whether the app may play is a question only: the playback URL stays.
    EXPECT_TRUE(device->doesSupportNativePlayerForDevice().value_or(false));
    EXPECT_EQ(device->mrType(), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SamsungIdentity,
    ::testing::Values(
        IdentityCase{"Inactive", false, "mirror://OurScreen", false, "dmr-uuid", "SamsungTV", 1},
        IdentityCase{"ActiveWithoutURL", true, "", false, "10.0.0.7", "SamsungTVNative", 1},
        IdentityCase{"ActiveMirroring", true, "mirror://OurScreen", false, "10.0.0.7", "SamsungTVNative", 5},
        IdentityCase{"SoftwareEncoderGoesDLNA", true, "mirror://OurScreen?noHWEncoder=true", false,
                     "dmr-uuid", "SamsungTV", 1},
        IdentityCase{"FileGoesDLNA", true, "file:///tmp/media1.mp4", false, "dmr-uuid", "SamsungTV", 1},
        IdentityCase{"SiblingPartyStreamStaysNative", true, "http://10.0.0.2/festmarrow/a.ts", false,
                     "10.0.0.7", "SamsungTVNative", 5},
        IdentityCase{"HLSStaysNative", true, "http://10.0.0.2/live/index.m3u8", false, "10.0.0.7",
                     "SamsungTVNative", 5},
        IdentityCase{"RelayPlayer", false, "", true, "10.0.0.7_rud", "SamsungTVNative_Manual", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SAMSUNGWSFinderTest, TheNewestDeviceOfAUUIDStays)
{
    finder->setSamsungNativeAppSupportList({"Y2019"});
    const auto first = finder->FindNativePlayerOnDevice(samsungRenderer(QStringLiteral("TIZEN,Y2019")));
    const auto second = finder->FindNativePlayerOnDevice(samsungRenderer(QStringLiteral("TIZEN,Y2019")));
    ASSERT_EQ(finder->devices().size(), 1u);
    EXPECT_EQ(finder->devices().front(), second);
    EXPECT_NE(first, second);
}

TEST_F(SAMSUNGWSFinderTest, RegistryListsTheDeviceAndDropsItWithItsRenderer)
{
    installRegistry();
    finder->setSamsungNativeAppSupportList({"Y2019"});
    wrapper->addMediaRenderer(samsungRenderer(QStringLiteral("TIZEN,Y2019")));
    EXPECT_EQ(registered(), std::vector<QString>{"dmr-uuid/SamsungTV"});
    const auto device = finder->deviceWithHost(QStringLiteral("10.0.0.7"));
    ASSERT_TRUE(device);

    // The app is found: the device takes the renderer's place under the television's address.
    finder->WSDeviceDidBecomeActive(device);
    EXPECT_EQ(registered(), std::vector<QString>{"10.0.0.7/SamsungTVNative"});

    // The renderer leaves: so does the Samsung device, from the finder and the registry.
    wrapper->removeDeviceWithUUID(QStringLiteral("dmr-uuid"));
    EXPECT_TRUE(registered().empty());
    EXPECT_TRUE(finder->devices().empty());
}

TEST_F(SAMSUNGWSFinderTest, SoftwareEncoderURLDeselectsTheTelevisionAndRegistersItAsDLNA)
{
    installRegistry();
    finder->setSamsungNativeAppSupportList({"Y2019"});
    wrapper->addMediaRenderer(samsungRenderer(QStringLiteral("TIZEN,Y2019")));
    const auto device = finder->deviceWithHost(QStringLiteral("10.0.0.7"));
    ASSERT_TRUE(device);
    finder->WSDeviceDidBecomeActive(device);
    registered();
    device->setPlaybackURL(QStringLiteral("mirror://OurScreen"));
    ASSERT_TRUE(wrapper->setCurrentDeviceWithUUID(QStringLiteral("10.0.0.7"), true));
    ASSERT_EQ(wrapper->currentDevice(), device);

    device->setPlaybackURL(QStringLiteral("mirror://OurScreen?noHWEncoder=true"));
    EXPECT_EQ(wrapper->currentDevice(), nullptr) << "deselected: its identity changed";
    EXPECT_EQ(registered(), std::vector<QString>{"dmr-uuid/SamsungTV"})
        << "re-registered under the renderer's UUID";

    device->setPlaybackURL(QStringLiteral("mirror://OurScreen"));
    EXPECT_EQ(registered(), std::vector<QString>{"10.0.0.7/SamsungTVNative"});
}

TEST_F(SAMSUNGWSFinderTest, ResetForgetsEveryDeviceAndUnregistersIt)
{
    installRegistry();
    finder->setSamsungNativeAppSupportList({"Y2019"});
    wrapper->addMediaRenderer(
        samsungRenderer(QStringLiteral("TIZEN,Y2019"), QStringLiteral("a"), QStringLiteral("10.0.0.7")));
    wrapper->addMediaRenderer(
        samsungRenderer(QStringLiteral("TIZEN,Y2019"), QStringLiteral("b"), QStringLiteral("10.0.0.8")));
    ASSERT_EQ(registered().size(), 2u);
    finder->resetDeviceList();
    EXPECT_TRUE(registered().empty());
    EXPECT_TRUE(finder->devices().empty());
    EXPECT_TRUE(finder->samsungNativeAppSupportList().has_value()) << "the list is kept";
}

}  // namespace
