#include <gtest/gtest.h>

#include "ORNXModel/ORNXPlayerCapabilitiesCache.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"

namespace {

std::shared_ptr<ORNXRendererDevice> renderer(const std::optional<QString>& alias)
{
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setAlias(alias);
    return device;
}

class MobilePlayer : public ORNXPlayerDevice {
public:
    std::optional<QString> name() const override { return "phone"; }
    std::optional<QString> uuid() const override { return "phone"; }
    ORNXCodecList supportedCodecs() const override { return {}; }
    std::optional<QStringList> supportedContainers() const override { return std::nullopt; }
    std::optional<QStringList> supportedProtocols() const override { return std::nullopt; }
    int32_t deviceType() const override { return 1; }
    QVariant protocolInfo() const override { return {}; }
};

TEST(ORNXPlayerCapabilitiesCache, DeviceNamesByKindAndAlias)
{
    EXPECT_EQ(ORNXPlayerCapabilitiesCache::playerDeviceName(renderer(QStringLiteral("SamsungTV"))),
              "SamsungTV");
    EXPECT_EQ(ORNXPlayerCapabilitiesCache::playerDeviceName(renderer(std::nullopt)), "Unsupported");
    EXPECT_EQ(ORNXPlayerCapabilitiesCache::playerDeviceName(std::make_shared<MobilePlayer>()), "iDevice");
    EXPECT_EQ(ORNXPlayerCapabilitiesCache::keyPathForPlayerDeviceWithName("SamsungTV", "codecs"),
              "SamsungTV.codecs");
}

TEST(ORNXPlayerCapabilitiesCache, CodecsComeInFileOrderAsInternedObjects)
{
    const QVariantMap file{{"SamsungTV", QVariantMap{{"codecs", QVariantList{"1/2/3", "broken", "0/0/0"}},
                                                     {"containers", QVariantList{"mp4", "mkv"}}}}};
    ORNXPlayerCapabilitiesCache cache{orv::Value(file)};
    const auto samsung = renderer(QStringLiteral("SamsungTV"));
    const ORNXCodecList codecs = cache.codecsForPlayerDevice(samsung);
    ASSERT_EQ(codecs.size(), 2u);
    EXPECT_EQ(codecs[0], ORNXCodec::codecWithServerString("1/2/3"));
    EXPECT_EQ(codecs[1], ORNXCodec::anyCodec());
    EXPECT_EQ(cache.containersForPlayerDevice(samsung), QStringList({"mp4", "mkv"}));
    EXPECT_EQ(cache.protocolsForPlayerDevice(samsung), std::nullopt);
    EXPECT_TRUE(cache.codecsForPlayerDevice(renderer(QStringLiteral("SonyTV"))).empty());
}

TEST(ORNXPlayerCapabilitiesCache, UpdatesCreateEntriesKeyByKey)
{
    ORNXPlayerCapabilitiesCache cache{orv::Value(QVariantMap())};
    const auto unsupported = renderer(std::nullopt);
    cache.updateContainers({"mp4"}, unsupported);
    EXPECT_EQ(cache.contents()->value("Unsupported").toMap().keys(), QStringList({"containers"}));
    cache.updateCodecs({"1/1/1"}, unsupported);
    cache.updateProtocols({"http-get"}, unsupported);
    EXPECT_EQ(cache.contents()->value("Unsupported").toMap().keys(),
              QStringList({"codecs", "containers", "protocols"}));
    // Every renderer without an alias shares the entry.
    EXPECT_EQ(cache.codecsForPlayerDevice(renderer(std::nullopt)),
              ORNXCodec::codecsArrayWithArray({"1/1/1"}));
}

TEST(ORNXPlayerCapabilitiesCache, WithoutTheResourceEverythingIsEmptyAndUpdatesAreDropped)
{
    ORNXPlayerCapabilitiesCache cache(std::nullopt);
    const auto samsung = renderer(QStringLiteral("SamsungTV"));
    cache.updateCodecs({"1/1/1"}, samsung);
    EXPECT_TRUE(cache.codecsForPlayerDevice(samsung).empty());
    EXPECT_EQ(cache.containersForPlayerDevice(samsung), std::nullopt);
    EXPECT_FALSE(cache.contents());
    EXPECT_FALSE(cache.writeCache());
    ORNXPlayerCapabilitiesCache notADictionary{orv::Value(QVariantList{1})};
    EXPECT_FALSE(notADictionary.contents());
}

}  // namespace
