// The built-in lists and the query side of the capability database.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "ORNXCommon/ORNXLogger.h"
#include "ORNXCommon/ORNXRegex.h"
#include "ORNXModel/renderers/ORNXRendererAliasRules.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererCapabilityList.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererResponseTimeouts.h"
#include "ORNXModel/renderers/ORNXRendererSequences.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"
#include "support/LogCapture.h"
#include "support/RunLoop.h"

namespace {

using Text = std::optional<QString>;

struct Fields {
    Text friendlyName{};
    Text modelName{};
    Text modelNumber{};
    Text modelDescription{};
    Text manufacturer{};
    Text manufacturerURL{};
    Text modelURL{};
    Text alias{};
};

std::shared_ptr<ORNXRendererDevice> makeDevice(const Fields& f)
{
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setFriendlyName(f.friendlyName);
    device->setModelName(f.modelName);
    device->setModelNumber(f.modelNumber);
    device->setModelDescription(f.modelDescription);
    device->setManufacturer(f.manufacturer);
    device->setManufacturerURL(f.manufacturerURL);
    device->setModelURL(f.modelURL);
    device->setAlias(f.alias);
    return device;
}

std::shared_ptr<ORNXRendererDevice> modelNamed(const QString& modelName)
{
    Fields f;
    f.modelName = modelName;
    return makeDevice(f);
}

QMap<QString, int> countByAlias(const QVariantMap& aliases)
{
    QMap<QString, int> counts;
    for (const QVariant& alias : aliases) ++counts[alias.toString()];
    return counts;
}

int entryCount(const QVariantMap& section)
{
    int count = 0;
    for (const QVariant& entry : section) count += int(entry.toMap().size());
    return count;
}

class CapabilityDatabase : public testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        manager = std::make_unique<ORNXRendererCapabilitiesManager>();
    }
    void applyStandard()
    {
        ASSERT_TRUE(manager->setDevicesListFromData(ORNXRendererCapabilitiesManager::standardCapabilities()));
    }
    void applyInitial()
    {
        ASSERT_TRUE(manager->setDevicesListFromData(ORNXRendererCapabilitiesManager::initialCapabilities()));
    }

    std::unique_ptr<ORNXRendererCapabilitiesManager> manager;
};

// ---- The built-in lists, section by section

TEST_F(CapabilityDatabase, StandardListSectionsHaveTheirCounts)
{
    applyStandard();
    EXPECT_FALSE(manager->currentVersion().has_value());
    EXPECT_EQ(manager->aliases().size(), 67);
    const QMap<QString, int> expectedGroups = {
        {"WMP", 2},         {"SharpTV", 3},    {"Proximus", 1}, {"IPIMediaRenderer", 1},
        {"PhilipsTV", 5},   {"SonyTV", 12},    {"XBMC", 7},     {"LGDLNATV", 5},
        {"ARCELIK", 4},     {"SamsungTV", 11}, {"FireTV", 1},   {"ANDROIDTV", 1},
        {"PopcornHour", 2}, {"WDTV", 6},       {"Xbox360", 2},  {"Rygel", 1},
        {"PanasonicTV", 3},
    };
    EXPECT_EQ(countByAlias(manager->aliases()), expectedGroups);
    EXPECT_EQ(manager->aliasesByManufacturer().size(), 4);
    EXPECT_EQ(entryCount(manager->aliasesByManufacturer()), 6);
    EXPECT_EQ(manager->rendererCapabilityListKeys().size(), 18);
    EXPECT_EQ(manager->sequenceDescriptions().size(), 4);
    EXPECT_EQ(manager->rendererSequenceListKeys().size(), 21);
    EXPECT_EQ(manager->rendererWorkaroundsListKeys().size(), 16);
    EXPECT_EQ(manager->actionResponseTimeoutKeys().size(), 5);
    EXPECT_EQ(manager->extensionMappings().size(), 3);
    EXPECT_EQ(entryCount(manager->extensionMappings()), 7);
    EXPECT_EQ(manager->contentTypeMappings().size(), 3);
    EXPECT_EQ(entryCount(manager->contentTypeMappings()), 17);
    EXPECT_EQ(manager->keyValueSettings().size(), 2);
}

TEST_F(CapabilityDatabase, InitialListSectionsHaveTheirCounts)
{
    applyInitial();
    EXPECT_EQ(manager->aliases().size(), 24);
    const QMap<QString, int> expectedGroups = {
        {"SamsungTV", 3}, {"SonyTV", 3},  {"LGDLNATV", 1}, {"PopcornHour", 1}, {"PhilipsTV", 1}, {"WDTV", 4},
        {"XBMC", 1},      {"Xbox360", 1}, {"Rygel", 1},    {"WMP", 1},         {"Onkyo", 7},
    };
    EXPECT_EQ(countByAlias(manager->aliases()), expectedGroups);
    EXPECT_TRUE(manager->aliasesByManufacturer().isEmpty());
    EXPECT_EQ(manager->rendererCapabilityListKeys().size(), 13);
    EXPECT_EQ(manager->sequenceDescriptions().size(), 3);
    EXPECT_EQ(manager->rendererSequenceListKeys().size(), 12);
    EXPECT_EQ(manager->rendererWorkaroundsListKeys().size(), 8);
    EXPECT_EQ(manager->actionResponseTimeoutKeys().size(), 2);
    EXPECT_EQ(manager->extensionMappings().size(), 2);
    EXPECT_EQ(entryCount(manager->extensionMappings()), 5);
    EXPECT_TRUE(manager->contentTypeMappings().isEmpty());
    EXPECT_TRUE(manager->keyValueSettings().isEmpty());
}

// Every alias pattern with one model name that must match it and, tried in the list's
// order, must give its alias.
struct PatternCase {
    const char* pattern;
    const char* modelName;
    const char* alias;
};

const PatternCase kStandardPatterns[] = {
    {"VihomeMediaRenderer", "VihomeMediaRenderer", "WMP"},
    {"Windows Media Player", "Windows Media Player 12", "WMP"},
    {"^AQUOS L.*", "AQUOS LE820", "SharpTV"},
    {"Intel DLNA DMR", "Intel DLNA DMR", "SharpTV"},
    {"MStarDMR", "MStarDMR", "SharpTV"},
    {"^Proximus Media Player$", "Proximus Media Player", "Proximus"},
    {"NFLC SDK v1.5", "NFLC SDK v1.5", "IPIMediaRenderer"},
    {"^BDP[0-9]{4}$", "BDP2985", "PhilipsTV"},
    {"NMR", "NMR", "PhilipsTV"},
    {"Philips TV DMR", "Philips TV DMR", "PhilipsTV"},
    {"^.*hilips.*$", "philips streamer", "PhilipsTV"},
    {"^TV[0-9]{4}HE$", "TV2014HE", "PhilipsTV"},
    {"Internet TV NSX-GT[0-9]", "Internet TV NSX-GT1", "SonyTV"},
    {"KD-.*", "KD-55X8500", "SonyTV"},
    {"Blu-ray Disc Player", "Blu-ray Disc Player", "SonyTV"},
    {"KDL-.*", "KDL-40W600", "SonyTV"},
    {"KJ-.*", "KJ-55W800", "SonyTV"},
    {"KLV-.*", "KLV-32R402", "SonyTV"},
    {"BDP-.*", "BDP-S1500", "SonyTV"},
    {"XBR-.*", "XBR-65X900", "SonyTV"},
    {"BRAVIA", "BRAVIA 4K", "SonyTV"},
    {"^Media Player", "Media Player 2", "SonyTV"},
    {"NSZ-GS.*", "NSZ-GS7", "SonyTV"},
    {"^MediaRenderer$", "MediaRenderer", "SonyTV"},
    {"Rockchip Media Renderer", "Rockchip Media Renderer", "XBMC"},
    {"WiTV Application", "WiTV Application", "XBMC"},
    {"WiTV Pro Application", "WiTV Pro Application", "XBMC"},
    {"WiTV Samsung Application", "WiTV Samsung Application", "XBMC"},
    {"WiTV Dune Application", "WiTV Dune Application", "XBMC"},
    {"XBMC", "XBMC", "XBMC"},
    {"XBMC Media Center", "XBMC Media Center", "XBMC"},
    {"LG PLAYER", "LG PLAYER", "LGDLNATV"},
    {"LG TV", "LG TV", "LGDLNATV"},
    {"LG Android TV", "LG Android TV", "LGDLNATV"},
    {"LG[ -]HTS", "LG-HTS", "LGDLNATV"},
    {"LG Google TV", "LG Google TV", "LGDLNATV"},
    {"^Smart Inter.*$", "Smart Inter 2", "ARCELIK"},
    {"^Ultralogic FHD.*", "Ultralogic FHD 32", "ARCELIK"},
    {"^O4$", "O4", "ARCELIK"},
    {"^O2$", "O2", "ARCELIK"},
    {"^[A-Z][A-Z][0-9][0-9][A-Z]{1,2}[0-9][0-9][0-9]{1,2}?$", "UE55MU6100", "SamsungTV"},
    {"^H[0-9]{4}(WM|XY)$", "H6400WM", "SamsungTV"},
    {"^[A-Z][A-Z][0-9][0-9][A-Z]{1,2}[0-9][0-9][0-9]{0,3}?[A-Z]{0,6}$", "UE55KS7000TXZG", "SamsungTV"},
    {"^(Q|G)[A-Z][0-9]{2}Q[0-9][A-Z]{1,3}$", "QE55Q7FAM", "SamsungTV"},
    {"^UENOF[0-9]{4}$", "UENOF1234", "SamsungTV"},
    {"^[A-Z]{1,2}[0-9]{2,4}[A-Z]{0,1}$", "UN55", "SamsungTV"},
    {"^[QUPLHK][NEA][0-9]{0,4}[A-Z]{0,3}[0-9]{0,4}[A-Z]?.{0,6}$", "UA32-EU", "SamsungTV"},
    {"^LH[0-9]{2,4}[A-Z]{4}", "LH55DMEPLGA", "SamsungTV"},
    {"^U?BD-[MKJHE][1-9]{2}0{2}", "UBD-M8500", "SamsungTV"},
    {"SoftAtHome", "SoftAtHome Box", "SamsungTV"},
    {"Samsung DTV DMR", "Samsung DTV DMR", "SamsungTV"},
    {"BDV.*", "BDV-N9200W", "FireTV"},
    {"Orvantide DLNA DMR", "Orvantide DLNA DMR", "ANDROIDTV"},
    {"NMT", "NMT", "PopcornHour"},
    {"POPBOX_V8", "POPBOX_V8", "PopcornHour"},
    {"WD TV HD Live", "WD TV HD Live", "WDTV"},
    {"WD TV Live", "WD TV Live", "WDTV"},
    {"WD TV", "WD TV", "WDTV"},
    {"WD TV Live Hub", "WD TV Live Hub", "WDTV"},
    {"WD TV Live Plus", "WD TV Live Plus", "WDTV"},
    {"WD TV Play", "WD TV Play", "WDTV"},
    {"Xbox 360", "Xbox 360", "Xbox360"},
    {"Xbox One", "Xbox One", "Xbox360"},
    {"Rygel", "Rygel", "Rygel"},
    {"Panasonic.*", "Panasonic DMP", "PanasonicTV"},
    {"Panasonic VIErA", "Panasonic VIErA", "PanasonicTV"},
    {"^-$", "-", "PanasonicTV"},
};

const PatternCase kInitialPatterns[] = {
    {"^[A-Z][A-Z][0-9][0-9][A-Z][0-9][0-9][0-9][0-9]?$", "UE40D5000", "SamsungTV"},
    {"^[A-Z]{1,2}[0-9]{2,4}[A-Z]{0,1}$", "UN55", "SamsungTV"},
    {"Samsung DTV DMR", "Samsung DTV DMR", "SamsungTV"},
    {"KDL-.*", "KDL-40W600", "SonyTV"},
    {"KLV-.*", "KLV-32R402", "SonyTV"},
    {"XBR-.*", "XBR-65X900", "SonyTV"},
    {"MediaRenderer", "MediaRenderer", "LGDLNATV"},
    {"NMT", "NMT", "PopcornHour"},
    {"NMR", "NMR", "PhilipsTV"},
    {"WD TV HD Live", "WD TV HD Live", "WDTV"},
    {"WD TV Live", "WD TV Live", "WDTV"},
    {"WD TV Live Hub", "WD TV Live Hub", "WDTV"},
    {"WD TV Live Plus", "WD TV Live Plus", "WDTV"},
    {"XBMC", "XBMC", "XBMC"},
    {"Xbox 360", "Xbox 360", "Xbox360"},
    {"Rygel", "Rygel", "Rygel"},
    {"Windows Media Player", "Windows Media Player", "WMP"},
    {"DTR-.*", "DTR-20.4", "Onkyo"},
    {"TX-.*", "TX-NR616", "Onkyo"},
    {"T-.*", "T-4070", "Onkyo"},
    {"DHC-.*", "DHC-80.6", "Onkyo"},
    {"PR-.*", "PR-SC5509", "Onkyo"},
    {"DTM-.*", "DTM-6", "Onkyo"},
    {"GX-.*", "GX-70HD", "Onkyo"},
};

template <size_t N>
void checkPatternTable(ORNXRendererCapabilitiesManager& manager, const PatternCase (&cases)[N])
{
    QSet<QString> listed;
    for (const PatternCase& c : cases) {
        const QString pattern = QString::fromLatin1(c.pattern);
        listed.insert(pattern);
        EXPECT_EQ(manager.aliases().value(pattern).toString(), QString::fromLatin1(c.alias)) << c.pattern;
        EXPECT_TRUE(ORNXRegex::findIn(pattern, QString::fromLatin1(c.modelName)).value_or(false))
            << c.pattern << " does not match " << c.modelName;
        auto device = modelNamed(QString::fromLatin1(c.modelName));
        EXPECT_EQ(manager.aliasForRendererDevice(device.get()), QString::fromLatin1(c.alias)) << c.modelName;
    }
    const QStringList patterns = manager.aliasPatterns();
    EXPECT_EQ(listed, QSet<QString>(patterns.begin(), patterns.end()));
}

TEST_F(CapabilityDatabase, EveryStandardAliasPatternMatchesItsModelName)
{
    applyStandard();
    checkPatternTable(*manager, kStandardPatterns);
    // The list's own order is the order patterns are tried in.
    QStringList order;
    for (const PatternCase& c : kStandardPatterns) order.append(QString::fromLatin1(c.pattern));
    EXPECT_EQ(manager->aliasPatterns(), order);
}

TEST_F(CapabilityDatabase, EveryInitialAliasPatternMatchesItsModelName)
{
    applyInitial();
    checkPatternTable(*manager, kInitialPatterns);
}

// ---- Alias decisions for sets of description fields

struct AliasCase {
    const char* name;
    Fields fields;
    Text alias;
    bool storedByRules;  // the rules wrote the alias into the device
};

void PrintTo(const AliasCase& c, std::ostream* os)
{
    *os << c.name;
}

const QString kEmpty = QStringLiteral("");

const AliasCase kAliasCases[] = {
    {"KeptRoku",
     {.manufacturer = QStringLiteral("LG Electronics"), .alias = QStringLiteral("ROKU")},
     QStringLiteral("ROKU"),
     true},
    {"OwnReceiverKeepsFireTVOON",
     {.manufacturer = QStringLiteral("Orvantide BV"), .alias = QStringLiteral("FireTVOON")},
     QStringLiteral("FireTVOON"),
     true},
    {"OwnReceiverWithoutAlias",
     {.manufacturer = QStringLiteral("Orvantide BV")},
     QStringLiteral("ANDROIDTV"),
     true},
    {"CastGoogleInc",
     {.manufacturer = QStringLiteral("Google Inc."), .alias = QStringLiteral("CAST")},
     QStringLiteral("CASTGoogle"),
     true},
    {"CastGoogleStaysCast",
     {.manufacturer = QStringLiteral("Google"), .alias = QStringLiteral("CAST")},
     QStringLiteral("CAST"),
     true},
    {"HisenseLivingRoomEmptyFields",
     {.friendlyName = QStringLiteral("Living Room TV"),
      .modelName = kEmpty,
      .modelNumber = kEmpty,
      .manufacturer = kEmpty},
     QStringLiteral("HisenseTV"),
     true},
    {"LivingRoomMissingManufacturer",
     {.friendlyName = QStringLiteral("Living Room TV"), .modelName = kEmpty, .modelNumber = kEmpty},
     std::nullopt,
     false},
    {"HisenseByURL", {.modelURL = ORNXRendererAliasRules::kHisenseURL}, QStringLiteral("HisenseTV"), true},
    {"TCLNovatek", {.manufacturer = QStringLiteral("Novatek")}, QStringLiteral("TCLTV"), true},
    {"TCLByNFLCAndAccess",
     {.modelName = QStringLiteral("NFLC SDK v1.5"), .manufacturer = QStringLiteral("ACCESS CO., LTD.")},
     QStringLiteral("TCLTV"),
     true},
    {"ToshibaAccessIPI",
     {.modelName = QStringLiteral("-"),
      .modelDescription = QStringLiteral("IPI Media Renderer"),
      .manufacturer = QStringLiteral("ACCESS CO., LTD."),
      .manufacturerURL = ORNXRendererAliasRules::kAccessURL,
      .modelURL = ORNXRendererAliasRules::kAccessURL},
     QStringLiteral("ToshibaTV"),
     true},
    {"ToshibaByFriendlyName",
     {.friendlyName = QStringLiteral("toshiba bedroom")},
     QStringLiteral("ToshibaTV"),
     true},
    {"ArcelikMediaCtrl",
     {.modelName = QStringLiteral("mediaCTRL"), .modelURL = ORNXRendererAliasRules::kMediaCtrlURL},
     QStringLiteral("ARCELIK"),
     true},
    {"SharpMStar",
     {.manufacturerURL = ORNXRendererAliasRules::kMStarURL, .modelURL = ORNXRendererAliasRules::kMStarURL},
     QStringLiteral("SharpTV"),
     true},
    {"LGManufacturer", {.manufacturer = QStringLiteral("LG Electronics")}, QStringLiteral("LGDLNATV"), true},
    {"LGNativeKept",
     {.manufacturer = QStringLiteral("LG Electronics"), .alias = QStringLiteral("LGTVNative")},
     QStringLiteral("LGTVNative"),
     true},
    {"SonyCorporation", {.manufacturer = QStringLiteral("Sony Corporation")}, QStringLiteral("SonyTV"), true},
    {"SonyURL", {.manufacturerURL = ORNXRendererAliasRules::kSonyURL}, QStringLiteral("SonyTV"), true},
    {"PhilipsOLEDName", {.friendlyName = QStringLiteral("OLED 55/12")}, QStringLiteral("PhilipsTV"), true},
    {"PhilipsOLEDLowerCaseIsNotStep11", {.friendlyName = QStringLiteral("oled 55/12")}, std::nullopt, false},
    {"PhilipsOLEDWithoutSlash", {.friendlyName = QStringLiteral("OLED 55")}, std::nullopt, false},
    {"SamsungModelFromPatterns",
     {.modelName = QStringLiteral("UE55MU6100")},
     QStringLiteral("SamsungTV"),
     false},
    {"PhilipsDescriptionNormalisesToNMR",
     {.modelName = QStringLiteral("Whatever"), .modelDescription = QStringLiteral("Philips TV")},
     QStringLiteral("PhilipsTV"),
     false},
    {"PhilipsTPVisionFriendlyName",
     {.friendlyName = QStringLiteral("TPVision 4K"), .modelName = QStringLiteral("X")},
     QStringLiteral("PhilipsTV"),
     false},
    {"PhilipsModelNumberInName",
     {.friendlyName = QStringLiteral("55pus7303/12 Lounge"), .modelName = QStringLiteral("X")},
     QStringLiteral("PhilipsTV"),
     false},
    {"SharpNFLCFriendlyName",
     {.friendlyName = QStringLiteral("SHARPTV 40"), .modelName = QStringLiteral("NFLC SDK v1.2")},
     QStringLiteral("SharpTV"),
     false},
    {"SonyBluRayByManufacturer",
     {.modelName = QStringLiteral("Blu-ray Disc Player"), .manufacturer = QStringLiteral("Sony")},
     QStringLiteral("SonyTV"),
     false},
    {"BluRayOtherMakerByPattern",
     {.modelName = QStringLiteral("Blu-ray Disc Player"), .manufacturer = QStringLiteral("Acme")},
     QStringLiteral("SonyTV"),
     false},
    {"ToshibaByManufacturerTable",
     {.modelName = QStringLiteral("DTV_X1234"), .manufacturer = QStringLiteral("TOSHIBA")},
     QStringLiteral("ToshibaTV"),
     true},
    {"SamsungManufacturerFallback",
     {.modelName = QStringLiteral("zz"), .manufacturer = QStringLiteral("SamsungTV Inc")},
     QStringLiteral("SamsungTV"),
     false},
    {"IPIFallback",
     {.modelName = QStringLiteral("zz"), .modelDescription = QStringLiteral("IPI Media Renderer")},
     QStringLiteral("IPIMediaRenderer"),
     false},
    {"Unknown",
     {.friendlyName = QStringLiteral("Kitchen radio"),
      .modelName = QStringLiteral("zz"),
      .manufacturer = QStringLiteral("Acme")},
     std::nullopt,
     false},
};

class AliasDecision : public CapabilityDatabase, public testing::WithParamInterface<AliasCase> {};

TEST_P(AliasDecision, WithTheStandardList)
{
    applyStandard();
    const AliasCase& c = GetParam();
    auto device = makeDevice(c.fields);
    const Text alias = manager->aliasForRendererDevice(device.get());
    EXPECT_EQ(alias, c.alias);
    EXPECT_EQ(device->alias(), c.storedByRules ? c.alias : c.fields.alias);
    // The supported check stores whatever the rules found.
    EXPECT_EQ(manager->isMediaRendererSupported(device.get()), c.alias.has_value());
    EXPECT_EQ(device->alias(), c.alias);
}

INSTANTIATE_TEST_SUITE_P(Cases, AliasDecision, testing::ValuesIn(kAliasCases),
                         [](const testing::TestParamInfo<AliasCase>& info) { return info.param.name; });

TEST_F(CapabilityDatabase, MediaRendererModelDiffersBetweenTheLists)
{
    applyInitial();
    EXPECT_EQ(manager->aliasForRendererDevice(modelNamed("MediaRenderer").get()), QStringLiteral("LGDLNATV"));
    applyStandard();
    EXPECT_EQ(manager->aliasForRendererDevice(modelNamed("MediaRenderer").get()), QStringLiteral("SonyTV"));
}

TEST_F(CapabilityDatabase, FallbacksAfterThePatternTables)
{
    applyInitial();  // no Panasonic or Sony manufacturer patterns
    Fields panasonic;
    panasonic.manufacturer = QStringLiteral("Panasonic");
    EXPECT_EQ(manager->aliasForRendererDevice(makeDevice(panasonic).get()), QStringLiteral("PanasonicTV"));
    Fields sony;
    sony.modelName = QStringLiteral("zz");
    sony.manufacturer = QStringLiteral("Sony Europe");
    EXPECT_EQ(manager->aliasForRendererDevice(makeDevice(sony).get()), QStringLiteral("SonyTV"));
}

TEST_F(CapabilityDatabase, NormalisedModelNames)
{
    Fields f;
    f.modelName = QStringLiteral("-");
    f.manufacturer = QStringLiteral("ACCESS CO.");
    EXPECT_EQ(manager->modelNameForRendererDevice(makeDevice(f).get()), QStringLiteral("Panasonic VIErA"));
    Fields g;
    g.modelName = QStringLiteral("SmartTV");
    g.modelURL = ORNXRendererAliasRules::kMStarURL;
    EXPECT_EQ(manager->modelNameForRendererDevice(makeDevice(g).get()), QStringLiteral("Panasonic VIErA"));
    Fields h;
    h.friendlyName = QStringLiteral("Bedroom tv philips");
    h.modelName = kEmpty;
    EXPECT_EQ(manager->modelNameForRendererDevice(makeDevice(h).get()), QStringLiteral("NMR"));
    Fields plain;
    plain.modelName = QStringLiteral("KD-55X8500");
    EXPECT_EQ(manager->modelNameForRendererDevice(makeDevice(plain).get()), QStringLiteral("KD-55X8500"));
}

TEST_F(CapabilityDatabase, SupportedAliasFilterKeepsOnlyItsAliases)
{
    manager->setSupportedAliases({"ROKU"});
    applyStandard();
    EXPECT_TRUE(manager->isMediaRendererSupportLimited());
    EXPECT_TRUE(manager->aliases().isEmpty());  // the standard list has no "ROKU" pattern
    auto samsung = modelNamed("UE55MU6100");
    EXPECT_FALSE(manager->isMediaRendererSupported(samsung.get()));
    Fields lg;
    lg.manufacturer = QStringLiteral("LG Electronics");
    auto lgDevice = makeDevice(lg);
    EXPECT_FALSE(manager->isMediaRendererSupported(lgDevice.get()));
    EXPECT_EQ(lgDevice->alias(), QStringLiteral("LGDLNATV"));  // the alias is stored all the same
    Fields roku;
    roku.alias = QStringLiteral("ROKU");
    EXPECT_TRUE(manager->isMediaRendererSupported(makeDevice(roku).get()));
}

TEST_F(CapabilityDatabase, RunawayAndBrokenPatternsCountAsNoMatch)
{
    // Keys in this dictionary's order: the broken pattern, the runaway one, then the good one.
    const QVariantMap list{
        {"Aliases", QVariantMap{{"([", "Broken"}, {"^(a+)+$", "Runaway"}, {"b$", "Good"}}}};
    ASSERT_TRUE(manager->setDevicesListFromPropertyList(list));
    EXPECT_EQ(manager->aliasPatterns(), (QStringList{"([", "^(a+)+$", "b$"}));
    EXPECT_EQ(manager->aliasForRendererDevice(modelNamed("aaa").get()), QStringLiteral("Runaway"));
    // Exponential backtracking: stopped by the time limit, then the next pattern is tried.
    auto device = modelNamed(QString(40, QLatin1Char('a')) + QLatin1Char('b'));
    EXPECT_EQ(manager->aliasForRendererDevice(device.get()), QStringLiteral("Good"));
    // Running out of time on one text says nothing about the next.
    EXPECT_EQ(manager->aliasForRendererDevice(modelNamed("aaa").get()), QStringLiteral("Runaway"));
}

// A renderer on the network may announce any model name. A huge one costs every pattern its
// time limit and used to disable the patterns for every later device, logging the whole name
// once per pattern.
TEST_F(CapabilityDatabase, HugeModelNameLeavesPatternsWorkingAndTheLogSmall)
{
    applyStandard();
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());

    const QString huge(1'000'000, QLatin1Char('W'));
    EXPECT_FALSE(manager->aliasForRendererDevice(modelNamed(huge).get()).has_value());
    for (const auto& [modelName, alias] : {std::pair{"Windows Media Player", "WMP"},
                                           {"WD TV Live", "WDTV"},
                                           {"WD TV HD Live", "WDTV"},
                                           {"UE55MU6100", "SamsungTV"}}) {
        SCOPED_TRACE(modelName);
        EXPECT_EQ(manager->aliasForRendererDevice(modelNamed(modelName).get()), QString::fromLatin1(alias));
    }
    EXPECT_LT(log.text().size(), 64 * 1024);
}

// ---- Rule-object and mapping lookups

TEST_F(CapabilityDatabase, PhilipsNMRRules)
{
    applyStandard();
    Fields f;
    f.modelName = QStringLiteral("NMR");
    auto device = makeDevice(f);
    EXPECT_EQ(manager->aliasForRendererDevice(device.get()), QStringLiteral("PhilipsTV"));
    auto timeouts = manager->getResponseTimeoutsForDevice(device.get());
    ASSERT_TRUE(timeouts);
    EXPECT_EQ(timeouts->timeoutForAction(ORNXUPnPActionPlay), 60);
    EXPECT_EQ(timeouts->timeoutForAction(ORNXUPnPActionSetAVTransportURI), 60);
    EXPECT_EQ(timeouts->timeoutForAction(ORNXUPnPActionSeek), 15);
    auto sequences = manager->getSequencesForDevice(device.get());
    ASSERT_TRUE(sequences);
    EXPECT_EQ(sequences->defaultSequence(), QStringList{"SetURI"});
    auto workarounds = manager->getWorkaroundsForDevice(device.get());
    ASSERT_TRUE(workarounds);
    EXPECT_EQ(workarounds->workarounds().size(), 9);
    EXPECT_TRUE(workarounds->isWorkaroundEnabled(ORNXWorkaroundName::BrokenRelCountPhilipsTV));
}

TEST_F(CapabilityDatabase, SequenceTimeoutAndWorkaroundLookups)
{
    applyStandard();
    auto sony = modelNamed("KD-55X8500");
    auto sequences = manager->getSequencesForDevice(sony.get());
    ASSERT_TRUE(sequences);
    EXPECT_EQ(sequences->sequenceForTransition(2, 1, 1), (QStringList{"Stop", "SetURI"}));
    EXPECT_TRUE(manager->getWorkaroundsForDevice(sony.get())->isWorkaroundEnabled("MuteNotOffSonyTV"));

    auto xbmc = modelNamed("XBMC");
    auto xbmcSequences = manager->getSequencesForDevice(xbmc.get());
    EXPECT_EQ(xbmcSequences->sequenceForTransition(4, 0, 4), (QStringList{"Stop", "Reset", "SetURI"}));
    EXPECT_EQ(xbmcSequences->resetSequence(), (QStringList{"Stop", "Reset", "SetURI"}));

    Fields lg;
    lg.manufacturer = QStringLiteral("LG Electronics");
    auto lgDevice = makeDevice(lg);
    auto lgTimeouts = manager->getResponseTimeoutsForDevice(lgDevice.get());
    EXPECT_EQ(lgTimeouts->timeoutForAction(ORNXUPnPActionPlay), 30);
    EXPECT_EQ(lgTimeouts->timeoutForAction(ORNXUPnPActionSeek), 60);
    EXPECT_EQ(manager->getSequencesForDevice(lgDevice.get())->resetSequence(),
              (QStringList{"Stop", "SetURI"}));
    EXPECT_EQ(manager->keyValueSettingsForDevice(lgDevice.get())->value("DelayAfterStoppingImage").toInt(),
              3);

    auto proximus = modelNamed("Proximus Media Player");
    EXPECT_EQ(manager->getSequencesForDevice(proximus.get())->sequenceForTransition(1, 0, 1),
              (QStringList{"SetURI", "Play"}));
    auto caps = manager->getCapabilitiesForDevice(proximus.get());
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->getCapabilitiesForMediaType(1), 127u);  // "MaxVolume" does not clobber Video
    EXPECT_EQ(caps->getCapabilitiesForMediaType(258), 65u);

    auto unknown = modelNamed("zz");
    EXPECT_FALSE(manager->getSequencesForDevice(unknown.get()));
    EXPECT_FALSE(manager->getWorkaroundsForDevice(unknown.get()));
    EXPECT_FALSE(manager->keyValueSettingsForDevice(unknown.get()).has_value());
    EXPECT_EQ(manager->mappedPath("/a/b.png", unknown.get()), QStringLiteral("/a/b.png"));
}

TEST_F(CapabilityDatabase, ModelNameRulesWinOverTheAlias)
{
    applyStandard();
    auto hub = modelNamed("WD TV Live Hub");
    EXPECT_EQ(manager->aliasForRendererDevice(hub.get()), QStringLiteral("WDTV"));
    // "WD TV Live Hub" has its own capabilities: "VOLUME,MUTE" for audio streams, "WDTV" only "VOLUME".
    EXPECT_EQ(manager->getCapabilitiesForDevice(hub.get())->getCapabilitiesForMediaType(258), 65u);
    EXPECT_EQ(manager->getCapabilitiesForDevice(modelNamed("WD TV").get())->getCapabilitiesForMediaType(258),
              1u);

    applyInitial();
    EXPECT_TRUE(manager->getWorkaroundsForDevice(hub.get())->isWorkaroundEnabled("AlwaysProxyShoutCast"));
    EXPECT_FALSE(manager->getWorkaroundsForDevice(modelNamed("WD TV Live").get())
                     ->isWorkaroundEnabled("AlwaysProxyShoutCast"));
}

TEST_F(CapabilityDatabase, ExtensionAndContentTypeMappings)
{
    applyStandard();
    auto samsung = modelNamed("UE55MU6100");
    EXPECT_EQ(manager->mappedPath("/media/clip.MOV", samsung.get()), QStringLiteral("/media/clip.MOV.mp4"));
    EXPECT_EQ(manager->mappedPath("/media/clip", samsung.get()), QStringLiteral("/media/clip"));
    EXPECT_EQ(manager->mappedPath("/media.dir/clip", samsung.get()), QStringLiteral("/media.dir/clip"));
    EXPECT_EQ(manager->mappedPath("/media/a.mp4", samsung.get()), QStringLiteral("/media/a.mp4"));
    EXPECT_EQ(manager->mappedPath("/media/a.m4v", samsung.get()), QStringLiteral("/media/a.m4v.mp4"));
    EXPECT_EQ(manager->mappedPath("/media/a.mp4", modelNamed("NFLC SDK v1.5").get()),
              QStringLiteral("/media/a.mp4.avi"));
    EXPECT_EQ(manager->mappedPath("/media/a.png", nullptr), QStringLiteral("/media/a.png"));
    EXPECT_EQ(manager->mappedContentType("video/mkv", samsung.get()), QStringLiteral("video/x-matroska"));
    EXPECT_EQ(manager->mappedContentType("video/MKV", samsung.get()), QStringLiteral("video/MKV"));
    EXPECT_TRUE(manager->isContentTypeMapped("video/h264", samsung.get()));
    EXPECT_FALSE(manager->isContentTypeMapped("video/mp4", samsung.get()));

    Fields sharp;
    sharp.manufacturerURL = ORNXRendererAliasRules::kMStarURL;
    sharp.modelURL = ORNXRendererAliasRules::kMStarURL;
    auto sharpDevice = makeDevice(sharp);
    EXPECT_EQ(manager->mappedContentType("video/quicktime", sharpDevice.get()), QStringLiteral("video/mp4"));

    struct FeatureCase {
        const char* type;
        const char* mapped;
        Text features;
    };
    const FeatureCase cases[] = {
        {"video/x-msvideo", "video/avi", QStringLiteral("DLNA.ORG_OP=01")},
        {"video/quicktime", "video/mp4",
         QStringLiteral("DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;DLNA.ORG_OP=01;DLNA.ORG_FLAGS="
                        "01700000000000000000000000000000")},
        {"audio/mp4a-latm", "audio/mp4", kEmpty},
        {"audio/mpeg", "audio/mpeg",
         QStringLiteral(
             "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000")},
        {"image/jpeg", "image/jpeg",
         QStringLiteral(
             "DLNA.ORG_PN=JPEG_LRG;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=00f00000000000000000000000000000")},
        {"text/plain", "text/plain", std::nullopt},
    };
    for (const FeatureCase& c : cases) {
        Text type = QStringLiteral("untouched");
        Text features = QStringLiteral("untouched");
        manager->getContentType(type, features, QString::fromLatin1(c.type), sharpDevice.get());
        EXPECT_EQ(type, QString::fromLatin1(c.mapped)) << c.type;
        EXPECT_EQ(features, c.features) << c.type;
    }
    Text type, features;
    manager->getContentType(type, features, "video/x-msvideo", samsung.get());
    EXPECT_FALSE(type.has_value());
    EXPECT_FALSE(features.has_value());
}

}  // namespace
