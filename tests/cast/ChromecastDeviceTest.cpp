// What a Chromecast device takes from its description, and its information update.
#include <gtest/gtest.h>

#include <QSize>

#include "ORNXCommon/XMLReader.h"
#include "cast/ChromecastDevice.h"
#include "cast/OCDevice.h"

namespace {

struct DescriptionCase {
    const char* name;
    const char* deviceXML;  // children of <device>
    QString friendlyName;
    QString modelName;
    QString manufacturer;
    std::optional<QString> uuid;
};

class ChromecastDescription : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(ChromecastDescription, FieldsFollowTheRules)
{
    const DescriptionCase& c = GetParam();
    const auto document =
        XMLReader::dictionaryForXMLData(QByteArray("<root><device>") + c.deviceXML +
                                        QByteArray("<deviceType>x</deviceType></device></root>"));
    ASSERT_TRUE(document);
    const auto fields =
        ChromecastDevice::fieldsFromDescription(document->value("root").toMap().value("device").toMap());
    EXPECT_EQ(fields.friendlyName, c.friendlyName);
    EXPECT_EQ(fields.modelName, c.modelName);
    EXPECT_EQ(fields.manufacturer, c.manufacturer);
    EXPECT_EQ(fields.uuid, c.uuid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChromecastDescription,
    ::testing::Values(
        DescriptionCase{"Complete",
                        "<friendlyName>\n  Den TV \n</friendlyName><modelName>Chromecast Ultra</modelName>"
                        "<manufacturer>Google Inc.</manufacturer><UDN> uuid:abc-123 </UDN>",
                        "Den TV", "Chromecast Ultra", "Google Inc.", QStringLiteral("abc-123")},
        DescriptionCase{"MissingNames", "<manufacturer>gOOgle</manufacturer>", "ChromeCast", "ChromeCast",
                        "gOOgle", std::nullopt},
        DescriptionCase{"ChromecastMaker", "<manufacturer>The CHROMECAST people</manufacturer>", "ChromeCast",
                        "ChromeCast", "The CHROMECAST people", std::nullopt},
        DescriptionCase{"OtherMaker", "<manufacturer>Sony</manufacturer><UDN>uuid:</UDN>", "ChromeCast",
                        "ChromeCast", "AndroidTV", QString()},
        DescriptionCase{"NoMaker", "<friendlyName>A</friendlyName>", "A", "ChromeCast", "AndroidTV",
                        std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChromecastDevice, AnswersOfACastDevice)
{
    auto record = std::make_shared<OCDevice>(QStringLiteral("fe80::2"), 8009);
    const auto device = ChromecastDevice::create(record, {});
    EXPECT_EQ(device->alias(), std::optional<QString>(QStringLiteral("CAST")));
    EXPECT_EQ(device->mrType(), 2);
    EXPECT_TRUE(device->supportsNativeHLS());
    EXPECT_TRUE(device->canControlVolume());
    EXPECT_TRUE(device->canMute());
    EXPECT_EQ(device->doesNativePlayerHandleStreamOrientation(), std::optional<bool>(false));
    EXPECT_EQ(device->host(), std::optional<QString>(QStringLiteral("fe80::2")));
    EXPECT_FALSE(device->iconURL());
    EXPECT_FALSE(device->isIOSDevice());
    EXPECT_EQ(device->descriptionURL(), QStringLiteral("http://[fe80::2]:8008/ssdp/device-desc.xml"));
    EXPECT_TRUE(ChromecastDevice::create(nullptr, {})->isIOSDevice());
}

TEST(ChromecastDevice, InformationThatCannotBeWrittenAsJSONIsNotSent)
{
    const auto device =
        ChromecastDevice::create(std::make_shared<OCDevice>(QStringLiteral("10.0.0.2"), 8009), {});
    EXPECT_FALSE(device->sendAppInformationUpdate({{"size", QSize(1, 2)}}));
    EXPECT_TRUE(device->sendAppInformationUpdate({{"name", "Orvantide"}, {"tier", 2}}));
}

}  // namespace
