// Where the capability database gets its lists: the applied list of the previous run, the
// cache, the built-in lists and a host; how it persists them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

#include "ORNXCommon/ORNXBase64.h"
#include "ORNXModel/renderers/ORNXCapabilityListDocument.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXVersionText.h"
#include "fakes/FakeRendererRegistry.h"
#include "platform/Value.h"
#include "support/RunLoop.h"

namespace {

QByteArray listBytes(const QVariantMap& list)
{
    return orv::Plist::serialize(list, orv::Plist::Format::Xml);
}

QVariantMap smallList(const QString& version, const QString& alias)
{
    QVariantMap list{{"Aliases", QVariantMap{{"^Tiny$", alias}}},
                     {"RendererWorkarounds", QVariantMap{{alias, QVariantList{"NoHTTPS"}}}}};
    if (!version.isNull()) list.insert("version", version);
    return list;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

class CapabilitySources : public testing::Test {
protected:
    void SetUp() override { home = testing_support::makeTempDir(true); }
    void TearDown() override { ORNXRendererRegistry::setDefaultRegistry(nullptr); }
    QString home;
};

TEST_F(CapabilitySources, FirstRunAppliesTheInitialListThenTheStandardList)
{
    ORNXRendererCapabilitiesManager manager;
    EXPECT_TRUE(manager.aliases().isEmpty());  // nothing applied before the first list
    ASSERT_FALSE(QFileInfo::exists(manager.appliedListPath()));
    EXPECT_TRUE(manager.applyInitialListIfNeeded());
    EXPECT_EQ(manager.aliases().size(), 24);
    EXPECT_TRUE(QFileInfo::exists(manager.appliedListPath()));
    EXPECT_FALSE(manager.applyInitialListIfNeeded());  // the Library holds an applied list now

    EXPECT_TRUE(manager.setDefaultDevicesList());  // no cache, no bundle list: the standard list
    EXPECT_EQ(manager.aliases().size(), 67);
    EXPECT_FALSE(QFileInfo::exists(manager.capListPath()));  // the built-in list is not cached
}

TEST_F(CapabilitySources, TheNextRunStartsFromThePersistedListInItsOrder)
{
    QStringList order;
    {
        ORNXRendererCapabilitiesManager manager;
        ASSERT_TRUE(manager.setDevicesListFromData(ORNXRendererCapabilitiesManager::standardCapabilities()));
        order = manager.aliasPatterns();
        QFile file(manager.appliedListPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(8).startsWith("bplist00"));  // written as a binary property list
    }
    ORNXRendererCapabilitiesManager nextRun;
    EXPECT_EQ(nextRun.aliasPatterns(), order);
    EXPECT_EQ(nextRun.keyValueSettings().size(), 2);
}

TEST_F(CapabilitySources, CacheIsPreferredAndABrokenCacheFallsBackToTheStandardList)
{
    ORNXRendererCapabilitiesManager manager;
    ASSERT_TRUE(writeFile(manager.capListPath(), listBytes(smallList("3.0", "TinyTV"))));
    EXPECT_TRUE(manager.setDefaultDevicesList());
    EXPECT_EQ(manager.currentVersion(), QStringLiteral("3.0"));
    EXPECT_EQ(manager.aliases().size(), 1);

    ORNXRendererCapabilitiesManager other;
    ASSERT_TRUE(writeFile(other.capListPath(), "<plist><dict><key>broken"));
    EXPECT_TRUE(other.setDefaultDevicesList());
    EXPECT_EQ(other.aliases().size(), 67);
}

TEST_F(CapabilitySources, CacheIsReplacedWholeOrNotAtAll)
{
    ORNXRendererCapabilitiesManager manager;
    const auto first = ORNXCapabilityListDocument::fromData(listBytes(smallList("1.0", "A")));
    const auto second = ORNXCapabilityListDocument::fromData(listBytes(smallList("2.0", "B")));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(manager.writeToCachePList(*first));
    ASSERT_TRUE(manager.writeToCachePList(*second));
    EXPECT_FALSE(QFileInfo::exists(manager.tmpCapListPath()));
    ASSERT_TRUE(manager.loadCapabilitiesPList());
    EXPECT_EQ(manager.plistDict().value("version").toString(), QStringLiteral("2.0"));

    // A write that cannot complete leaves the previous cache in place.
    ASSERT_TRUE(QDir().mkpath(manager.tmpCapListPath() + "/blocker"));
    EXPECT_FALSE(manager.writeToCachePList(*first));
    ASSERT_TRUE(manager.loadCapabilitiesPList());
    EXPECT_EQ(manager.plistDict().value("version").toString(), QStringLiteral("2.0"));
}

TEST_F(CapabilitySources, EveryTableIsReplacedAndGarbageIsRefused)
{
    ORNXRendererCapabilitiesManager manager;
    ASSERT_TRUE(manager.setDevicesListFromData(ORNXRendererCapabilitiesManager::standardCapabilities()));
    EXPECT_FALSE(manager.setDevicesListFromData("this is no property list"));
    // A property list whose root is no dictionary is no capability list.
    EXPECT_FALSE(manager.setDevicesListFromData(orv::Plist::serialize(QVariantList{1, 2}, orv::Plist::Format::Xml)));
    EXPECT_EQ(manager.rendererSequenceListKeys().size(), 21);  // unchanged by the refusals

    ASSERT_TRUE(manager.setDevicesListFromData(listBytes(smallList("1.0", "TinyTV"))));
    EXPECT_TRUE(manager.rendererSequenceListKeys().isEmpty());
    EXPECT_TRUE(manager.sequenceDescriptions().isEmpty());
    EXPECT_EQ(manager.rendererWorkaroundsListKeys(), QStringList{"TinyTV"});
}

TEST_F(CapabilitySources, ApplyingAListAsksTheRegistryToRecheckOnTheMainThread)
{
    ASSERT_TRUE(testing_support::runMainThreadUntilIdle());  // main-thread work left by earlier tests
    auto registry = FakeRendererRegistry::install();
    ORNXRendererCapabilitiesManager manager;
    ASSERT_TRUE(manager.setDevicesListFromData(listBytes(smallList("1.0", "TinyTV"))));
    EXPECT_EQ(registry->recheckCount(), 0);  // posted, never inside the call
    EXPECT_TRUE(testing_support::runUntil([&] { return registry->recheckCount() == 1; }));
}

TEST_F(CapabilitySources, HostSuppliedListIsAppliedUnlessLocalSettingsAreOn)
{
    ASSERT_TRUE(testing_support::runMainThreadUntilIdle());  // main-thread work left by earlier tests
    auto registry = FakeRendererRegistry::install();
    ORNXRendererCapabilitiesManager manager;
    const QString encoded = ORNXBase64::encode(listBytes(smallList("5.0", "HostTV")));
    qputenv("ORNXLocalUPnPSettings", "YES");
    manager.loadDeviceCapabilities(encoded);
    qunsetenv("ORNXLocalUPnPSettings");
    EXPECT_TRUE(manager.aliases().isEmpty());
    EXPECT_TRUE(testing_support::runUntil([&] { return registry->recheckCount() == 1; }));

    manager.loadDeviceCapabilities(encoded);
    EXPECT_EQ(manager.currentVersion(), QStringLiteral("5.0"));
    EXPECT_TRUE(testing_support::runUntil([&] { return registry->recheckCount() == 2; }));
    manager.loadDeviceCapabilities(QStringLiteral("%%% not base64"));
    EXPECT_EQ(manager.currentVersion(), QStringLiteral("5.0"));

    // A host on another thread: the list is applied on the main thread, not on the caller's.
    const QString newer = ORNXBase64::encode(listBytes(smallList("6.0", "HostTV")));
    std::thread host([&] { manager.loadDeviceCapabilities(newer); });
    host.join();
    EXPECT_EQ(manager.currentVersion(), QStringLiteral("5.0"));
    EXPECT_TRUE(testing_support::runUntil([&] { return manager.currentVersion() == QStringLiteral("6.0"); }));
}

TEST(ORNXVersionText, ComparesNumerically)
{
    const auto v = [](const char* text) { return ORNXVersionText::parse(QString::fromLatin1(text)).value(); };
    EXPECT_GT(ORNXVersionText::compare(v("1.10"), v("1.9")), 0);
    EXPECT_EQ(ORNXVersionText::compare(v("2"), v("2.0")), 0);
    EXPECT_LT(ORNXVersionText::compare(v("1.9.9"), v("2.0")), 0);
    EXPECT_FALSE(ORNXVersionText::parse(std::nullopt).has_value());
    EXPECT_FALSE(ORNXVersionText::parse(QStringLiteral("1.x")).has_value());
    EXPECT_FALSE(ORNXVersionText::parse(QStringLiteral("1..2")).has_value());
    EXPECT_FALSE(ORNXVersionText::parse(QStringLiteral("")).has_value());
}

}  // namespace
