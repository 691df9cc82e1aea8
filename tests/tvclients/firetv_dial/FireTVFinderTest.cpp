// The Fire TV entries and their registry without the network: the identity of an entry as it
// learns of its television from DIAL, the receiver's renderer and the relay, and how reports
// of several origins are merged.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ORNXCommon/ORNXSDKFacade.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeSDKFacade.h"
#include "support/RunLoop.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/firetv_dial/FireTVDevice.h"
#include "tvclients/firetv_dial/FireTVFinder.h"

namespace {

const QString kReceiverModel = QStringLiteral("Orvantide FireTV DLNA DMR");

std::shared_ptr<ORNXRendererDevice> report(const QString& uuid, const QString& host, const QString& model,
                                           const QString& name = QStringLiteral("Den"))
{
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setUuid(uuid);
    device->setLocation(QStringLiteral("http://%1:49152/desc.xml").arg(host));
    device->setFriendlyName(name);
    device->setManufacturer(QStringLiteral("Amazon"));
    device->setModelName(model);
    device->setApplicationURL(QStringLiteral("http://%1:8009/apps/").arg(host));
    return device;
}

std::shared_ptr<ORNXRendererDevice> dial(const QString& host = QStringLiteral("10.0.0.9"))
{
    return report(QStringLiteral("dial-uuid"), host, QStringLiteral("AFTMM"));
}

std::shared_ptr<ORNXRendererDevice> dmr(const QString& host = QStringLiteral("10.0.0.9"))
{
    return report(QStringLiteral("dmr-uuid"), host, kReceiverModel);
}

class FireTVFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        features->fireTVDialApp = QStringLiteral("net.orvant.mirror");
        sdk->setFeatures(features);
        ORNXMediaControllerWrapper::setDefaultWrapper(wrapper);
    }
    void TearDown() override
    {
        // Hand-offs to the main thread that this test started end with it.
        testing_support::runMainThreadUntilIdle();
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        ORNXSDKFacade::install(nullptr);
    }
    std::vector<QString> registeredUUIDs()
    {
        testing_support::runMainThreadUntilIdle();
        std::vector<QString> uuids;
        for (const auto& device : wrapper->rendererDevices())
            uuids.push_back(device->uuid().value_or(QStringLiteral("-")));
        return uuids;
    }

    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeSDKFacade> sdk = FakeSDKFacade::install();
    std::shared_ptr<ORNXMediaControllerWrapper> wrapper = std::make_shared<ORNXMediaControllerWrapper>();
    std::shared_ptr<FireTVFinder> finder = FireTVFinder::create();
};

// An entry's identity after each way it can go.
enum class Step { Dial, Dmr, MergeDial, MergeDmr, Reset, Relay, Connected };

struct IdentityCase {
    const char* name;
    std::vector<Step> steps;
    int32_t mrType;
    const char* alias;
    const char* uuid;
    const char* host;
    bool active;
};

class FireTVIdentity : public FireTVFinderTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(FireTVIdentity, FollowsWhatTheEntryKnows)
{
    const auto& c = GetParam();
    std::shared_ptr<FireTVDevice> entry;
    for (Step step : c.steps) {
        switch (step) {
            case Step::Dial:
                entry = FireTVDevice::createFromDial(dial(), {});
                break;
            case Step::Dmr:
                entry = FireTVDevice::createFromDMR(dmr());
                break;
            case Step::MergeDial:
                entry->updateFireTVDialDevicePropertiesInDevice(dial(QStringLiteral("10.0.0.77")));
                break;
            case Step::MergeDmr:
                entry->updateFireTVDMRDevicePropertiesInDevice(dmr());
                break;
            case Step::Reset:
                entry->resetBackToBaseDeviceState();
                break;
            case Step::Relay: {
                auto player = report(QStringLiteral("relay-uuid"), QStringLiteral("192.168.7.7"),
                                     QStringLiteral("Orvantide DMR App"));
                player->setHost(QStringLiteral("192.168.7.7"));
                entry = FireTVDevice::createFromRUD(player, QStringLiteral("remote-1"), {});
                break;
            }
            case Step::Connected:
                entry->processMessage({{QStringLiteral("msg"), QStringLiteral("connected")}});
                break;
        }
    }
    EXPECT_EQ(entry->mrType(), c.mrType);
    EXPECT_EQ(entry->alias(), QString::fromLatin1(c.alias));
    EXPECT_EQ(entry->uuid(), QString::fromLatin1(c.uuid));
    EXPECT_EQ(entry->host(), QString::fromLatin1(c.host));
    EXPECT_EQ(entry->isActive(), c.active);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FireTVIdentity,
    ::testing::Values(
        IdentityCase{"DialOnly", {Step::Dial}, 5, "FIRETVDIAL", "dial-uuid", "10.0.0.9", false},
        IdentityCase{
            "DialWithReceiver", {Step::Dial, Step::MergeDmr}, 1, "FireTV", "dmr-uuid", "10.0.0.9", true},
        IdentityCase{"ReceiverDroppedBackToDial",
                     {Step::Dial, Step::MergeDmr, Step::Reset},
                     5,
                     "FIRETVDIAL",
                     "dial-uuid",
                     "FireTVFlingNoIP",
                     false},
        IdentityCase{"ReceiverOnly", {Step::Dmr}, 1, "FireTV", "dmr-uuid", "10.0.0.9", true},
        IdentityCase{"ReceiverKeepsItsURLOnADialReport",
                     {Step::Dmr, Step::MergeDial},
                     1,
                     "FireTV",
                     "dmr-uuid",
                     "10.0.0.9",
                     true},
        IdentityCase{"RelayWaiting", {Step::Relay}, 1, "FireTVOON", "relay-uuid", "FireTVFlingNoIP", false},
        IdentityCase{"RelayConnected",
                     {Step::Relay, Step::Connected},
                     1,
                     "FireTVOON",
                     "relay-uuid",
                     "FireTVFlingNoIP",
                     true},
        IdentityCase{"DialConnectedMessageActivates",
                     {Step::Dial, Step::Connected},
                     5,
                     "FIRETVDIAL",
                     "dial-uuid",
                     "10.0.0.9",
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FireTVFinderTest, DialThenReceiverIsOneEntryRegisteredUnderEachUUIDInTurn)
{
    finder->addFireTVDialDevice(dial());
    EXPECT_EQ(registeredUUIDs(), std::vector<QString>{QStringLiteral("dial-uuid")});
    EXPECT_TRUE(finder->isFireTVDialDeviceUUID(QStringLiteral("dial-uuid")));
    const auto entry = finder->deviceWithUUID(QStringLiteral("dial-uuid"));
    const auto registered = finder->FindNativePlayerOnDevice(dmr());
    EXPECT_EQ(registered, entry);
    EXPECT_TRUE(registeredUUIDs().empty())
        << "the DIAL registration is removed; the registry then lists what it got back";
    EXPECT_EQ(finder->fireTVDevices().size(), 1u);
    EXPECT_EQ(entry->uuid(), QStringLiteral("dmr-uuid"));
    EXPECT_EQ(entry->dialUuid(), QStringLiteral("dial-uuid"));

    finder->removeDeviceWithDLNAUUID(QStringLiteral("dmr-uuid"));  // the receiver's renderer went away
    EXPECT_TRUE(finder->fireTVDevices().empty());
}

TEST_F(FireTVFinderTest, ReceiverThenDialOnlyFillsTheDialFields)
{
    const auto entry = std::dynamic_pointer_cast<FireTVDevice>(finder->FindNativePlayerOnDevice(dmr()));
    ASSERT_TRUE(entry);
    finder->addFireTVDialDevice(dial());
    EXPECT_TRUE(registeredUUIDs().empty()) << "nothing new is registered";
    EXPECT_EQ(finder->fireTVDevices().size(), 1u);
    EXPECT_EQ(entry->dialUuid(), QStringLiteral("dial-uuid"));
    EXPECT_EQ(entry->appUrl(), QStringLiteral("http://10.0.0.9:8009/apps/"));
    EXPECT_EQ(entry->dialAppName(), QStringLiteral("net.orvant.mirror"));
    EXPECT_EQ(entry->location(), QStringLiteral("http://10.0.0.9:49152/desc.xml"));
}

TEST_F(FireTVFinderTest, SameNameOnAnotherHostIsAnotherTelevision)
{
    finder->addFireTVDialDevice(dial(QStringLiteral("10.0.0.9")));
    const auto registered = finder->FindNativePlayerOnDevice(dmr(QStringLiteral("10.0.0.10")));
    EXPECT_EQ(finder->fireTVDevices().size(), 2u);
    EXPECT_NE(registered, finder->deviceWithUUID(QStringLiteral("dial-uuid")));
    EXPECT_EQ(registeredUUIDs(), std::vector<QString>{QStringLiteral("dial-uuid")})
        << "the DIAL entry stays registered";
}

struct RendererCase {
    const char* name;
    const char* model;
    const char* alias;  // nullptr: none before; the expected alias afterwards in `after`
    bool replaced;
    const char* after;
};

class FireTVRecognition : public FireTVFinderTest, public ::testing::WithParamInterface<RendererCase> {};

TEST_P(FireTVRecognition, RecognisesTheMakersReceivers)
{
    const auto& c = GetParam();
    auto renderer =
        report(QStringLiteral("r-uuid"), QStringLiteral("10.0.0.9"), QString::fromLatin1(c.model));
    if (c.alias) renderer->setAlias(QString::fromLatin1(c.alias));
    const auto registered = finder->FindNativePlayerOnDevice(renderer);
    EXPECT_EQ(registered != renderer, c.replaced);
    EXPECT_EQ(registered->alias(), QString::fromLatin1(c.after));
}

INSTANTIATE_TEST_SUITE_P(Table, FireTVRecognition,
                         ::testing::Values(RendererCase{"ThisProductsReceiver", "Orvantide FireTV DLNA DMR",
                                                        nullptr, true, "FireTV"},
                                           RendererCase{"SiblingReceiver", "Tessaview FireTV DLNA DMR",
                                                        nullptr, false, "FireTVKX"},
                                           RendererCase{"RelayRendererUntouched", "Orvantide FireTV DLNA DMR",
                                                        "SamsungRUD", false, "SamsungRUD"},
                                           RendererCase{"OtherRenderer", "MediaRenderer", "SonyTV", false,
                                                        "SonyTV"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FireTVFinderTest, RelayPlayerOfADialOnlyTelevisionGetsItsOwnEntry)
{
    finder->addFireTVDialDevice(dial());
    auto player = report(QStringLiteral("dial-uuid"), QStringLiteral("192.168.7.7"),
                         QStringLiteral("Orvantide DMR App"));
    features->fireTV = false;  // no connect request in this test
    finder->addDeviceFromRUD(player, QStringLiteral("remote-1"), {});
    EXPECT_EQ(finder->fireTVDevices().size(), 2u);
    auto other = report(QStringLiteral("relay-uuid"), QStringLiteral("192.168.7.8"),
                        QStringLiteral("Orvantide DMR App"));
    finder->addDeviceFromRUD(other, QStringLiteral("remote-2"), {});
    finder->addDeviceFromRUD(other, QStringLiteral("remote-2"), {});  // a "FireTVOON" entry has the UUID now
    EXPECT_EQ(finder->fireTVDevices().size(), 3u);
    EXPECT_TRUE(finder->deviceForPeerAddress(QStringLiteral("192.168.7.7")));
}

TEST_F(FireTVFinderTest, ResetTakesEveryEntryOutOfTheRegistry)
{
    finder->addFireTVDialDevice(dial());
    finder->addFireTVDialDevice(report(QStringLiteral("dial-2"), QStringLiteral("10.0.0.12"),
                                       QStringLiteral("AFTSS"), QStringLiteral("Kitchen")));
    EXPECT_EQ(registeredUUIDs().size(), 2u);
    finder->resetDeviceList();
    EXPECT_TRUE(finder->fireTVDevices().empty());
    EXPECT_TRUE(registeredUUIDs().empty());
}

TEST(FireTVRendezvous, PublishURLCarriesEveryValueEncoded)
{
    const QUrl base(QStringLiteral("https://rendezvous.example/v1"));
    EXPECT_EQ(FireTVDevice::rendezvousURL(base, QStringLiteral("10.0.0.9"), QStringLiteral("app"),
                                          QStringLiteral("10.0.0.2"), 9001)
                  .toEncoded(),
              QByteArray("https://rendezvous.example/v1/write?uuid=10.0.0.9_app&ip=10.0.0.2&port=9001"));
    EXPECT_EQ(
        FireTVDevice::rendezvousURL(base, QStringLiteral("10.0.0.9"), QStringLiteral("a&ip=6.6.6.6#x"),
                                    QStringLiteral("10.0.0.2"), 9001)
            .toEncoded(),
        QByteArray(
            "https://rendezvous.example/v1/write?uuid=10.0.0.9_a%26ip%3D6.6.6.6%23x&ip=10.0.0.2&port=9001"));
}

}  // namespace
