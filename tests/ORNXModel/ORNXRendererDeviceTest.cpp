#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "ORNXModel/ORNXCodec.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"

namespace {

using Text = std::optional<QString>;

TEST(ORNXRendererDevice, NewDeviceHasTheDocumentedDefaults)
{
    ORNXRendererDevice device;
    ASSERT_EQ(device.supportedCodecs().size(), 1u);
    EXPECT_EQ(device.supportedCodecs().front(), ORNXCodec::anyCodec());
    EXPECT_EQ(device.resolution(), QString(""));
    EXPECT_EQ(device.maxDLNAURLLength(), 5000);
    EXPECT_EQ(device.connectionPermissionState(), 4);
    EXPECT_EQ(device.mrType(), ORNXRendererKindDLNA);
    EXPECT_TRUE(device.isActive());
    EXPECT_FALSE(device.supportsNativePlayer());
    EXPECT_EQ(device.deviceType(), 2);
    EXPECT_FALSE(device.alias().has_value());
    EXPECT_FALSE(device.supportedContainers().has_value());
    EXPECT_FALSE(device.protocolInfo().isValid());
    // Receiver-app operations are not supported by a plain renderer.
    EXPECT_FALSE(device.doesSupportNativePlayerForDevice().has_value());
    EXPECT_FALSE(
        device.isNativePlayerInstalled([](bool) { ADD_FAILURE() << "completion of an unsupported call"; }));
    EXPECT_FALSE(device.setPlaybackURL(QStringLiteral("http://127.0.0.1/x.mp4")));
}

TEST(ORNXRendererDevice, OnlyTheExactUUIDiOSIsThisComputer)
{
    ORNXRendererDevice device;
    device.setUuid(QStringLiteral("iOS"));
    EXPECT_EQ(device.mrType(), ORNXRendererKindThisComputer);
    EXPECT_TRUE(device.isIOSDevice());
    device.setUuid(QStringLiteral("ios"));
    EXPECT_EQ(device.mrType(), ORNXRendererKindDLNA);
    EXPECT_FALSE(device.isIOSDevice());
    device.setMrType(7);  // stored for subclasses, not answered by the base
    EXPECT_EQ(device.mrType(), ORNXRendererKindDLNA);
}

struct ComputedCase {
    const char* name;
    Text productCap;
    Text alias;
    bool storedHLS;
    bool storedProxy;
    bool nativeHLS;
    bool needsProxy;
    int32_t maxURL;
};

void PrintTo(const ComputedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ORNXRendererDeviceComputed : public testing::TestWithParam<ComputedCase> {};

TEST_P(ORNXRendererDeviceComputed, AppliesProductCapabilityThenAlias)
{
    const ComputedCase& c = GetParam();
    ORNXRendererDevice device;
    device.setProductCap(c.productCap);
    device.setAlias(c.alias);
    device.setSupportsNativeHLS(c.storedHLS);
    device.setNeedsProxy(c.storedProxy);
    EXPECT_EQ(device.supportsNativeHLS(), c.nativeHLS);
    EXPECT_EQ(device.needsProxy(), c.needsProxy);
    EXPECT_EQ(device.maxDLNAURLLength(), c.maxURL);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ORNXRendererDeviceComputed,
    testing::Values(
        ComputedCase{"TizenAnyCase", QStringLiteral("DLNA,tizen,Y2016"), QStringLiteral("SamsungTV"), false,
                     true, true, false, 255},
        ComputedCase{"FireTV", std::nullopt, QStringLiteral("FireTV"), false, true, true, false, 5000},
        ComputedCase{"FireTVOONNoHLSButNoProxy", std::nullopt, QStringLiteral("FireTVOON"), false, true,
                     false, false, 5000},
        ComputedCase{"FireTVDIALStoredHLS", std::nullopt, QStringLiteral("FIRETVDIAL"), true, true, true,
                     false, 5000},
        ComputedCase{"SharpTV", std::nullopt, QStringLiteral("SharpTV"), false, false, false, true, 5000},
        ComputedCase{"sharptvLowerCase", std::nullopt, QStringLiteral("sharptv"), false, false, false, true,
                     5000},
        ComputedCase{"ToshibaTV", std::nullopt, QStringLiteral("ToshibaTV"), false, false, false, true, 5000},
        ComputedCase{"RUDSamsungContainsSamsung", std::nullopt, QStringLiteral("RUDSamsung"), false, false,
                     false, true, 5000},
        ComputedCase{"CastKeepsStoredFlag", std::nullopt, QStringLiteral("CAST"), false, true, false, true,
                     5000},
        ComputedCase{"CastStoredOff", std::nullopt, QStringLiteral("CAST"), false, false, false, false, 5000},
        ComputedCase{"NoAliasStored", std::nullopt, std::nullopt, true, false, true, false, 5000}),
    [](const testing::TestParamInfo<ComputedCase>& info) { return info.param.name; });

TEST(ORNXRendererDevice, FriendlyNameSetsShortNameAndLocationSetsHost)
{
    ORNXRendererDevice device;
    device.setFriendlyName(QStringLiteral("Living Room TV"));
    EXPECT_EQ(device.shortName(), QStringLiteral("Living"));
    EXPECT_EQ(device.name(), QStringLiteral("Living Room TV"));
    device.setFriendlyName(QStringLiteral(" Kitchen"));
    EXPECT_EQ(device.shortName(), QString(""));
    device.setFriendlyName(QStringLiteral("Den\tTV"));
    EXPECT_EQ(device.shortName(), QStringLiteral("Den"));
    device.setFriendlyName(std::nullopt);
    EXPECT_FALSE(device.shortName().has_value());

    device.setLocation(QStringLiteral("http://192.168.1.20:52235/dmr.xml"));
    EXPECT_EQ(device.host(), QStringLiteral("192.168.1.20"));
    device.setLocation(QStringLiteral("not a url at all"));
    EXPECT_FALSE(device.host().has_value());
    device.setHost(QStringLiteral("10.0.0.9"));
    device.setLocation(QStringLiteral("not a url at all"));  // unchanged location: host stays
    EXPECT_EQ(device.host(), QStringLiteral("10.0.0.9"));
}

TEST(ORNXRendererDevice, MatchesUUIDNeedsAUUID)
{
    ORNXRendererDevice device;
    EXPECT_FALSE(device.matchesUUID(QString()));
    EXPECT_FALSE(device.matchesUUID(QStringLiteral("")));
    device.setUuid(QStringLiteral("uuid:1"));
    EXPECT_TRUE(device.matchesUUID(QStringLiteral("uuid:1")));
    EXPECT_FALSE(device.matchesUUID(QStringLiteral("UUID:1")));
}

TEST(ORNXRendererDevice, DescriptionDictOfABareDeviceSaysNilAndNo)
{
    ORNXRendererDevice device;
    const QVariantMap dict = device.descriptionDict();
    EXPECT_EQ(dict.size(), 21);
    EXPECT_EQ(dict.value("class").toString(), QStringLiteral("ORNXRendererDevice"));
    for (const char* key :
         {"friendlyName", "modelName", "modelNumber", "location", "iconURL", "alias", "uuid", "manufacturer",
          "modelURL", "modelDescription", "shortName", "host", "name"})
        EXPECT_EQ(dict.value(key).toString(), QStringLiteral("nil")) << key;
    EXPECT_EQ(dict.value("resolution").toString(), QString(""));
    EXPECT_EQ(dict.value("priority").toString(), QStringLiteral("0"));
    for (const char* key : {"needsProxy", "useRenderingControlService", "canControlVolume", "canMute",
                            "hasReceivedServicesData"})
        EXPECT_EQ(dict.value(key).toString(), QStringLiteral("no")) << key;

    EXPECT_FALSE(ORNXRendererDevice::nilOrString(QStringLiteral("nil")).has_value());
    EXPECT_EQ(ORNXRendererDevice::nilOrString(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(ORNXRendererDevice::nullToString(std::nullopt), QStringLiteral("nil"));
}

TEST(ORNXRendererDevice, DescriptionQuotesNamesButNotUUIDAndLocation)
{
    ORNXRendererDevice device(QStringLiteral("TV"), QStringLiteral("M1"), QStringLiteral("7"),
                              QStringLiteral("http://10.0.0.2/d.xml"), QStringLiteral("u-1"), std::nullopt);
    EXPECT_TRUE(device.supportsNativeHLS());
    EXPECT_EQ(device.host(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(
        device.description(),
        QStringLiteral("ORNXRendererDevice {friendlyName=\"TV\", modelName=\"M1\", UUID=u-1, "
                       "location=http://10.0.0.2/d.xml, manufacturer=\"(null)\", manufacturerURL=\"(null)\", "
                       "modelURL=\"(null)\"}"));
}

TEST(ORNXRendererDevice, PermissionStateObserversSeeEverySet)
{
    ORNXRendererDevice device;
    std::vector<int32_t> seen;
    const uint64_t token =
        device.addConnectionPermissionStateObserver([&](int32_t state) { seen.push_back(state); });
    device.setConnectionPermissionState(2);
    device.setConnectionPermissionState(3);
    device.removeConnectionPermissionStateObserver(token);
    device.setConnectionPermissionState(1);
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(device.connectionPermissionState(), 1);
}

// The alias is written by the capability database from several threads at once.
TEST(ORNXRendererDevice, AliasReadsAreWholeWhileOtherThreadsWrite)
{
    auto device = std::make_shared<ORNXRendererDevice>();
    const QString first = QStringLiteral("SamsungTV");
    const QString second = QStringLiteral("LGDLNATV-with-a-longer-text");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) device->setAlias(i % 2 ? first : second);
    });
    bool whole = true;
    for (int i = 0; i < 20000; ++i) {
        const auto alias = device->alias();
        if (alias && *alias != first && *alias != second) whole = false;
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(whole);
}

}  // namespace
