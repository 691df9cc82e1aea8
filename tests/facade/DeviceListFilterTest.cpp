// The host's device list: the allowed aliases in preference order, one entry per television.
#include <gtest/gtest.h>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "facade/ORNXDeviceListFilter.h"
#include "platform/Clock.h"
#include "support/LogCapture.h"

namespace {

struct Listed {
    const char* uuid;
    const char* alias;
    const char* host;
    const char* name;
};

struct DedupeRow {
    const char* name;
    std::vector<Listed> registry;
    QStringList aliases;
    QStringList expected;  // UUIDs in result order
};

void PrintTo(const DedupeRow& row, std::ostream* os)
{
    *os << row.name;
}

class DeviceListDedupe : public ::testing::TestWithParam<DedupeRow> {};

TEST_P(DeviceListDedupe, KeepsThePreferredEntryOfEachTelevision)
{
    std::vector<std::shared_ptr<ORNXRendererDevice>> devices;
    for (const Listed& l : GetParam().registry) {
        auto d = std::make_shared<ORNXRendererDevice>();
        d->setUuid(QString::fromLatin1(l.uuid));
        d->setAlias(QString::fromLatin1(l.alias));
        if (l.host) d->setHost(QString::fromLatin1(l.host));
        if (l.name) d->setFriendlyName(QString::fromLatin1(l.name));
        devices.push_back(d);
    }
    QStringList uuids;
    for (const auto& d : ORNXDeviceListFilter::devicesForAliases(devices, GetParam().aliases))
        uuids.append(d->uuid().value_or(QString()));
    EXPECT_EQ(uuids, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    DevicesAndMedia, DeviceListDedupe,
    ::testing::Values(
        DedupeRow{"PreferredAliasTakesThePlaceOfTheEarlierEntry",
                  {{"sony", "SonyTV", "10.0.0.9", "Sony"},
                   {"dial", "FIRETVDIAL", "10.0.0.1", "Den"},
                   {"app", "FireTV", "10.0.0.1", "Den"}},
                  {"FireTV", "FIRETVDIAL", "SonyTV"},
                  {"sony", "app"}},
        DedupeRow{"OtherPreferenceKeepsTheFirstEntry",
                  {{"dial", "FIRETVDIAL", "10.0.0.1", "Den"}, {"app", "FireTV", "10.0.0.1", "Den"}},
                  {"FIRETVDIAL", "FireTV"},
                  {"dial"}},
        DedupeRow{"SameAliasOnOneHostKeepsTheFirst",
                  {{"a", "SonyTV", "10.0.0.1", "A"}, {"b", "SonyTV", "10.0.0.1", "B"}},
                  {"SonyTV"},
                  {"a"}},
        DedupeRow{"FlingMatchesByNameAcrossHosts",
                  {{"app", "FireTV", "10.0.0.1", "Den"}, {"fling", "FireTVFling", "10.0.0.2", "Den"}},
                  {"FireTV", "FireTVFling"},
                  {"app"}},
        DedupeRow{"PreferredFlingReplacesByName",
                  {{"app", "FireTV", "10.0.0.1", "Den"}, {"fling", "FireTVFling", "10.0.0.2", "Den"}},
                  {"FireTVFling", "FireTV"},
                  {"fling"}},
        DedupeRow{"AFlingEntryIsNotMatchedByHost",
                  {{"fling", "FireTVFling", "10.0.0.1", "Den"}, {"sony", "SonyTV", "10.0.0.1", "Sony"}},
                  {"FireTVFling", "SonyTV"},
                  {"fling", "sony"}},
        DedupeRow{"MissingHostsAndNamesMatchNothing",
                  {{"a", "SonyTV", nullptr, nullptr}, {"b", "SonyTV", nullptr, nullptr}},
                  {"SonyTV"},
                  {"a", "b"}},
        DedupeRow{"AliasesCompareExactly",
                  {{"a", "sonytv", "10.0.0.1", "A"}, {"b", "SonyTV", "10.0.0.2", "B"}},
                  {"SonyTV"},
                  {"b"}},
        DedupeRow{"NoAliasesNoDevices", {{"a", "SonyTV", "10.0.0.1", "A"}}, {}, {}}),
    [](const ::testing::TestParamInfo<DedupeRow>& info) { return std::string(info.param.name); });

// Renderers come one at a time (a second apart, as a home's devices answer), and the list is
// asked for after each: the log gets a line per device that came, changed or left, not the
// whole list again.
TEST(DeviceListLog, OneLinePerChangeNotTheWholeListPerCall)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    ORNXDeviceListFilter::devicesForAliases({}, {});  // what other tests listed has left
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    auto lines = [&] { return log.text().count("UUID=flood-"); };
    std::vector<std::shared_ptr<ORNXRendererDevice>> devices;
    const QStringList aliases = {QStringLiteral("SonyTV")};
    for (int i = 0; i < 50; ++i) {
        auto d = std::make_shared<ORNXRendererDevice>();
        d->setUuid(QStringLiteral("flood-%1").arg(i));
        d->setAlias(QStringLiteral("SonyTV"));
        d->setHost(QStringLiteral("10.0.0.%1").arg(i));
        devices.push_back(d);
        ORNXDeviceListFilter::devicesForAliases(devices, aliases);
        clock.advance(1'000'000'000);
    }
    EXPECT_EQ(lines(), 50);
    ORNXDeviceListFilter::devicesForAliases(devices, aliases);
    EXPECT_EQ(lines(), 50) << "nothing changed";
    devices[7]->setFriendlyName(QStringLiteral("Renamed"));
    devices.erase(devices.begin() + 3);
    EXPECT_EQ(ORNXDeviceListFilter::devicesForAliases(devices, aliases).size(), 49u);
    EXPECT_EQ(lines(), 52) << "one for the change, one for the device that left";
    EXPECT_TRUE(log.text().contains("Renamed"));
}

}  // namespace
