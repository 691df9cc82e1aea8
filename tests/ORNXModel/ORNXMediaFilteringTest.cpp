#include <gtest/gtest.h>

#include <QFile>

#include "ORNXCommon/ORNXLogger.h"
#include "ORNXModel/MediaItems/ORNXMediaItemList.h"
#include "ORNXModel/ORNXMediaFiltering.h"
#include "ORNXModel/renderers/ORNXPlayerDevice.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/Settings.h"
#include "support/LogCapture.h"
#include "support/RunLoop.h"

namespace {

class TestPlayer : public ORNXPlayerDevice {
public:
    TestPlayer(QString uuid, QStringList codecs, QStringList containers = {}, int32_t type = 2)
        : codecs_(ORNXCodec::codecsArrayWithArray(codecs)),
          uuid_(std::move(uuid)),
          containers_(containers),
          type_(type)
    {
    }
    std::optional<QString> name() const override { return "Player " + uuid_; }
    std::optional<QString> uuid() const override { return uuid_; }
    ORNXCodecList supportedCodecs() const override { return codecs_; }
    std::optional<QStringList> supportedContainers() const override { return containers_; }
    std::optional<QStringList> supportedProtocols() const override { return QStringList{"http-get"}; }
    int32_t deviceType() const override { return type_; }
    QVariant protocolInfo() const override { return {}; }
    ORNXCodecList codecs_;

private:
    QString uuid_;
    QStringList containers_;
    int32_t type_;
};

std::shared_ptr<TestPlayer> player(const QString& uuid, QStringList codecs = {"1/1/1"},
                                   QStringList containers = {})
{
    return std::make_shared<TestPlayer>(uuid, codecs, containers);
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override { reset({}); }
    void reset(const QStringList& known)
    {
        dir_ = testing_support::makeTempDir();
        settings_ = std::make_unique<orv::Settings>(dir_ + "/standard.plist");
        if (!known.isEmpty())
            settings_->setValue(ORNXMediaFiltering::kKnownPlayerDevicesKey, QVariant(known).toList());
        registry_ = std::make_unique<ORNXMediaFiltering>(*settings_);
    }
    QStringList order() const
    {
        QStringList uuids;
        for (const auto& device : registry_->playerDevices()) uuids.append(*device->uuid());
        return uuids;
    }
    QStringList stored() const
    {
        return QVariant(settings_->arrayValue(ORNXMediaFiltering::kKnownPlayerDevicesKey)).toStringList();
    }

    QString dir_;
    std::unique_ptr<orv::Settings> settings_;
    std::unique_ptr<ORNXMediaFiltering> registry_;
};

TEST_F(Registry, RegistrationFollowsTheRememberedOrder)
{
    reset({"A", "B", "C"});
    registry_->registerPlayerDevice(player("A"));
    registry_->registerPlayerDevice(player("C"));
    registry_->registerPlayerDevice(player("B"));
    EXPECT_EQ(order(), QStringList({"A", "B", "C"}));
    registry_->registerPlayerDevice(player("D"));  // first seen: last, and remembered at once
    EXPECT_EQ(order(), QStringList({"A", "B", "C", "D"}));
    EXPECT_EQ(stored(), QStringList({"A", "B", "C", "D"}));
}

TEST_F(Registry, FirstRegistrationIsAppendedKnownOrNot)
{
    reset({"A", "B"});
    registry_->registerPlayerDevice(player("B"));
    registry_->registerPlayerDevice(player("Z"));
    EXPECT_EQ(order(), QStringList({"B", "Z"}));
    EXPECT_EQ(stored(), QStringList({"A", "B", "Z"}));
}

TEST_F(Registry, LastUsedDeviceGoesFirstAndLaterRegistrationsFollow)
{
    auto a = player("A"), b = player("B"), c = player("C");
    for (const auto& p : {a, b, c}) registry_->registerPlayerDevice(p);
    registry_->setLastUsedPlayerDevice(c);
    EXPECT_EQ(order(), QStringList({"C", "A", "B"}));
    EXPECT_EQ(stored(), QStringList({"C", "A", "B"}));
    registry_->unregisterPlayerDevice(a);
    registry_->registerPlayerDevice(a);
    EXPECT_EQ(order(), QStringList({"C", "A", "B"}));
}

// The log names a renderer as its description does, so a device can be told apart by its
// model and address, not by a name that several televisions share.
TEST_F(Registry, LogLinesCarryTheDeviceDescription)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    auto renderer = std::make_shared<ORNXRendererDevice>();
    renderer->setFriendlyName(QStringLiteral("Living Room"));
    renderer->setModelName(QStringLiteral("KD-55X8500"));
    renderer->setUuid(QStringLiteral("uuid:1234"));
    renderer->setLocation(QStringLiteral("http://127.0.0.1:5000/description.xml"));
    registry_->registerPlayerDevice(renderer);
    registry_->updatePlayerDevice(renderer);
    registry_->unregisterPlayerDevice(renderer);
    const QString logged = QString::fromUtf8(log.text());
    const QString description = renderer->description();
    ASSERT_TRUE(description.contains(QStringLiteral("KD-55X8500")));
    for (const char* verb : {"registered", "updated", "unregistered"}) {
        SCOPED_TRACE(verb);
        EXPECT_TRUE(logged.contains(QStringLiteral("PlayOut device %1: %2").arg(verb, description)));
    }
}

TEST_F(Registry, UnregisteringTheLastHolderOfACodecDropsIt)
{
    auto a = player("A", {"1/2/3", "0/0/0"}), b = player("B", {"0/0/0"});
    registry_->registerPlayerDevice(a);
    registry_->registerPlayerDevice(b);
    const ORNXCodecRef codec = ORNXCodec::codecWithServerString("1/2/3");
    EXPECT_TRUE(registry_->codecListContainsPlayableCodec({codec}));
    EXPECT_EQ(registry_->playerDevicesCapableOfPlayingCodec(ORNXCodec::anyCodec()).size(), 2u);
    registry_->unregisterPlayerDevice(a);
    EXPECT_FALSE(registry_->codecListContainsPlayableCodec({codec}));
    EXPECT_TRUE(registry_->playerDevicesCapableOfPlayingCodec(codec).empty());
    EXPECT_EQ(registry_->playableCodecs().size(), 1u);
    EXPECT_EQ(registry_->knownUUIDs(), QStringList({"A", "B"}));  // known UUIDs stay
}

TEST_F(Registry, UpdateKeepsValuesTheDeviceNoLongerReports)
{
    auto a = player("A", {"1/2/3"});
    registry_->registerPlayerDevice(a);
    a->codecs_ = ORNXCodec::codecsArrayWithArray({"4/5/6"});
    registry_->updatePlayerDevice(a);
    EXPECT_EQ(registry_->playerDevicesCapableOfPlayingCodec(ORNXCodec::codecWithServerString("1/2/3")).size(),
              1u);
    EXPECT_EQ(registry_->playerDevicesCapableOfPlayingCodec(ORNXCodec::codecWithServerString("4/5/6")).size(),
              1u);
}

TEST_F(Registry, KnownDevicesAreCappedKeepingTheNewest)
{
    QStringList known;
    for (int i = 0; i < ORNXMediaFiltering::kMaxKnownPlayerDevices; ++i)
        known.append(QStringLiteral("old-%1").arg(i));
    reset(known);
    registry_->registerPlayerDevice(player("old-3"));  // seen in this run: kept
    for (int i = 0; i < 10; ++i) registry_->registerPlayerDevice(player(QStringLiteral("new-%1").arg(i)));
    const QStringList now = stored();
    EXPECT_EQ(now.size(), ORNXMediaFiltering::kMaxKnownPlayerDevices);
    EXPECT_TRUE(now.contains("old-3"));
    EXPECT_TRUE(now.contains("old-0"));  // the front of the remembered order is kept longest
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(now.contains(QStringLiteral("new-%1").arg(i)));
    EXPECT_EQ(now.last(), "new-9");
}

TEST_F(Registry, DeviceQueries)
{
    auto a = player("A", {"1/1/1"}, {"mp4"}), b = player("B", {"2/2/2"}, {"MKV"});
    auto mobile = std::make_shared<TestPlayer>("M", QStringList{"3/3/3"}, QStringList{}, 1);
    for (const ORNXMediaFiltering::DeviceRef& p :
         {ORNXMediaFiltering::DeviceRef(a), ORNXMediaFiltering::DeviceRef(b),
          ORNXMediaFiltering::DeviceRef(mobile)})
        registry_->registerPlayerDevice(p);
    auto item = ORNXMediaItem::createWithUri(QStringLiteral("http://h/v.mkv"), QStringLiteral("v"));
    item->mainResource()->setCodec(QStringLiteral("2/2/2"));
    item->mainResource()->setContentType(QStringLiteral("video/mp4"));  // disagrees with the extension
    EXPECT_EQ(registry_->playerDevicesCapableOfPlayingMediaItem(*item), ORNXMediaFiltering::DeviceList({b}));
    EXPECT_TRUE(registry_->playerDevicesCapableOfPlayingMediaItem(*item, 1)
                    .empty());  // "mkv" is not a key ("MKV" is)
    EXPECT_EQ(registry_->playerDevicesOfType(1), ORNXMediaFiltering::DeviceList({mobile}));
    EXPECT_TRUE(ORNXMediaFiltering::canPlayMediaItem(*item, *b));
    EXPECT_FALSE(ORNXMediaFiltering::canPlayMediaItem(*item, *a));
    EXPECT_TRUE(ORNXMediaFiltering::CanPlayMediaItemByExt(*item, b));  // containers compare ignoring case
    EXPECT_TRUE(ORNXMediaFiltering::CanPlayContainer("mp4", *a));

    item->setMediaType(ORNXMediaTypeVideo);
    EXPECT_EQ(ORNXMediaFiltering::titleOfPlayerDevice(*mobile, *item), "Player M or AirPlay");
    EXPECT_EQ(ORNXMediaFiltering::titleOfPlayerDevice(*a, *item), "Player A");
    item->setMediaType(ORNXMediaTypePhoto);
    EXPECT_EQ(ORNXMediaFiltering::titleOfPlayerDevice(*mobile, *item), "Player M");
}

TEST_F(Registry, FilteringForCurrentDevices)
{
    auto list = ORNXMediaItemList::create();
    auto playable = ORNXMediaItem::createWithUri(QStringLiteral("http://h/a.mp4"), QStringLiteral("a"));
    playable->mainResource()->setCodec(QStringLiteral("1/1/1"));
    auto folder = ORNXMediaItem::create();
    folder->setMediaType(ORNXMediaTypeContainer);
    list->addItem(playable);
    list->addItem(folder);

    registry_->filterForCurrentDevices(*list);  // no codec registered: every item
    EXPECT_EQ(list->deviceMediaItemList(), list->mediaItemList());

    registry_->registerPlayerDevice(player("A", {"1/1/1"}, {"mp4"}));
    registry_->filterForCurrentDevices(*list);
    EXPECT_EQ(list->deviceMediaItemList(), ORNXMediaItemArray({playable}));
    registry_->filterForCurrentDevices(*list, true);
    EXPECT_EQ(list->deviceMediaItemList(), ORNXMediaItemArray({playable, folder}));
    list->setFilterBy(ORNXMediaItemList::FilterByContainer);
    registry_->filterForCurrentDevices(*list);
    EXPECT_EQ(list->deviceMediaItemList(), ORNXMediaItemArray({playable}));
    list->setFilterBy(ORNXMediaItemList::FilterByDLNA);
    registry_->filterForCurrentDevices(*list);
    EXPECT_EQ(list->deviceMediaItemList()->size(), 2);

    std::vector<int64_t> walked;
    ORNXMediaFiltering::filterMediaList(
        *list, *player("B", {"1/1/1"}), true,
        [&](const ORNXMediaItemRef&, int64_t index, bool*) { walked.push_back(index); });
    EXPECT_EQ(walked, (std::vector<int64_t>{0, 1}));
}

TEST_F(Registry, QueryFilterKeepsItemsMatchingAnyWord)
{
    auto list = ORNXMediaItemList::create();
    for (const char* title : {"red fox", "blue whale", "green frog"})
        list->addItem(ORNXMediaItem::createWithUri(QStringLiteral("http://h/x"), QString::fromLatin1(title)));
    list->setDeviceMediaItemList(list->mediaItemList());
    const auto match = [](const QString& word, const ORNXMediaItemRef& item) {
        return !word.isEmpty() && item->title()->contains(word);
    };
    ORNXMediaFiltering::filterMatchingQuery(*list, QStringLiteral(""), match);
    EXPECT_EQ(list->searchMediaItemList(), list->deviceMediaItemList());
    list->filterMatchingQuery(QStringLiteral("fox frog"), match);
    ASSERT_EQ(list->searchMediaItemList()->size(), 2);
    EXPECT_EQ(list->searchMediaItemList()->at(1)->title(), QStringLiteral("green frog"));
    list->filterMatchingQuery(std::nullopt, match);
    EXPECT_TRUE(list->searchMediaItemList()->isEmpty());
}

}  // namespace
