// Where each command of the device-and-media API goes, by device kind, alias and the
// feature switches, and what happens to a command for a device the registry does not list.
#include <gtest/gtest.h>

#include "DevicesAndMediaTestSupport.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaPlayList.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "cast/ChromecastDevice.h"
#include "cast/OCDevice.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "support/RunLoop.h"

namespace dm_test {
namespace {

using API = Orvantide_DevicesAndMedia;
using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

enum class Command { Pause, Seek, Stop, StopForced };

struct DispatchRow {
    const char* name;
    Command command;
    int32_t kind;
    QString alias;
    bool switchesOn;
    QStringList expected;  // "%u" stands for the device's UUID
};

DevicePtr makeDevice(int32_t kind, const QString& alias, CallLog& log)
{
    const QString uuid = QStringLiteral("dev");
    if (alias.toUpper() == QLatin1String("LGTVNATIVE"))
        return std::make_shared<ReceiverDevice>(WSReceiverAppDevice::Kind::LG, uuid, alias,
                                                QStringLiteral("10.0.0.5"), false, &log);
    if (kind == 2) {
        auto cast =
            ChromecastDevice::create(std::make_shared<OCDevice>(QStringLiteral("10.0.0.5"), 8009), {});
        cast->setUuid(uuid);
        cast->setAlias(alias);
        return cast;
    }
    return std::make_shared<KindDevice>(kind, uuid, alias, QStringLiteral("10.0.0.5"));
}

void PrintTo(const DispatchRow& row, std::ostream* os)
{
    *os << row.name;
}

class Dispatch : public DevicesAndMediaTest, public ::testing::WithParamInterface<DispatchRow> {};

TEST_P(Dispatch, GoesToTheRightClient)
{
    const DispatchRow& row = GetParam();
    setAllSwitches(row.switchesOn);
    const DevicePtr device = makeDevice(row.kind, row.alias, log_);
    add(device);
    ASSERT_TRUE(registry_->setCurrentDeviceWithUUID(QStringLiteral("dev"), false));
    log_.clear();

    bool sent = false;
    switch (row.command) {
        case Command::Pause:
            sent = API::pauseMediaOnDevice(device);
            break;
        case Command::Seek:
            sent = API::seekMedia(device, 12.9);
            break;
        case Command::Stop:
            sent = API::stopMediaOnDevice(device, false);
            break;
        case Command::StopForced:
            sent = API::stopMediaOnDevice(device, true);
            break;
    }
    EXPECT_TRUE(sent);
    QStringList expected = row.expected;
    expected.replaceInStrings(QStringLiteral("%u"), QStringLiteral("dev"));
    EXPECT_EQ(log_.calls(), expected);
}

const QString kCast = QStringLiteral("CAST");
const QString kRoku = QStringLiteral("Roku");
const QString kLG = QStringLiteral("LGTVNative");
const QString kSamsung = QStringLiteral("SamsungTVNative");
const QString kDLNA = QStringLiteral("SonyTV");
const QStringList kSelectPause{QStringLiteral("select %u"), QStringLiteral("togglePause")};

INSTANTIATE_TEST_SUITE_P(
    DevicesAndMedia, Dispatch,
    ::testing::Values(
        DispatchRow{"PauseCast", Command::Pause, 2, kCast, true, {"castPause"}},
        DispatchRow{"PauseCastSwitchOff", Command::Pause, 2, kCast, false, kSelectPause},
        DispatchRow{"PauseRoku", Command::Pause, 4, kRoku, true, {"rokuPause %u"}},
        DispatchRow{"PauseRokuSwitchOff", Command::Pause, 4, kRoku, false, kSelectPause},
        DispatchRow{"PauseLG", Command::Pause, 5, kLG, true, {"lgPause %u"}},
        DispatchRow{"PauseLGSwitchesOff", Command::Pause, 5, kLG, false, kSelectPause},
        DispatchRow{
            "PauseLowerCaseLGGoesToSamsung", Command::Pause, 5, "lgtvnative", true, {"samsungPause %u"}},
        DispatchRow{"PauseSamsung", Command::Pause, 5, kSamsung, true, {"samsungPause %u"}},
        DispatchRow{"PauseDLNA", Command::Pause, 1, kDLNA, true, kSelectPause},
        DispatchRow{"PauseRelay", Command::Pause, 7, "RUD", true, kSelectPause},
        DispatchRow{"SeekCast", Command::Seek, 2, kCast, true, {"castSeek 12.9"}},
        DispatchRow{"SeekCastSwitchOff", Command::Seek, 2, kCast, false, {"seek 12.9"}},
        DispatchRow{"SeekRokuWholeSeconds", Command::Seek, 4, kRoku, true, {"rokuSeek 12 %u"}},
        DispatchRow{"SeekLGAnyCase", Command::Seek, 5, "lgtvnative", true, {"lgSeek 12 %u"}},
        DispatchRow{"SeekSamsung", Command::Seek, 5, kSamsung, true, {"samsungSeek 12 %u"}},
        DispatchRow{"SeekSamsungSwitchesOff", Command::Seek, 5, kSamsung, false, {"seek 12.9"}},
        DispatchRow{"SeekDLNADoesNotSelect", Command::Seek, 1, kDLNA, true, {"seek 12.9"}},
        DispatchRow{"StopFireTVDialDoesNothing", Command::Stop, 5, "fireTVdial", true, {}},
        DispatchRow{"StopFireTVFlingDoesNothing", Command::Stop, 5, "FireTVFling", true, {}},
        DispatchRow{"StopDLNA", Command::Stop, 1, kDLNA, true, {"select %u", "stop"}},
        DispatchRow{"StopRoku", Command::Stop, 4, kRoku, true, {"select %u", "stop"}},
        DispatchRow{"StopCast", Command::Stop, 2, kCast, true, {"select %u", "stop", "stopScreenGrabbing"}},
        DispatchRow{"StopCastForced",
                    Command::StopForced,
                    2,
                    kCast,
                    true,
                    {"select %u", "stop", "stopScreenGrabbing", "castDisconnect %u"}},
        DispatchRow{"StopLG",
                    Command::Stop,
                    5,
                    kLG,
                    true,
                    {"select %u", "stop", "refresh", "lgStop %u", "lgPlayStopped %u"}}),
    [](const ::testing::TestParamInfo<DispatchRow>& info) { return std::string(info.param.name); });

// A command for a device the registry does not list fails: the registry's alert is shown and
// nothing acts on the device that is current.
TEST_F(DevicesAndMediaTest, CommandsForAnUnlistedDeviceFailAndLeaveTheCurrentDeviceAlone)
{
    setAllSwitches(false);
    const auto current =
        std::make_shared<KindDevice>(1, QStringLiteral("current"), kDLNA, QStringLiteral("10.0.0.1"));
    add(current);
    ASSERT_TRUE(registry_->setCurrentDeviceWithUUID(QStringLiteral("current"), false));
    const auto gone =
        std::make_shared<KindDevice>(1, QStringLiteral("gone"), kDLNA, QStringLiteral("10.0.0.2"));

    struct Case {
        const char* name;
        std::function<bool()> command;
    };
    const Case cases[] = {
        {"pause", [&] { return API::pauseMediaOnDevice(gone); }},
        {"seek", [&] { return API::seekMedia(gone, 5); }},
        {"stop", [&] { return API::stopMediaOnDevice(gone, false); }},
        {"play file",
         [&] { return API::playMedia(QUrl(QStringLiteral("http://10.0.0.9/a.mp4")), gone, QString()); }},
        {"play stream",
         [&] { return API::playMedia(QUrl(QStringLiteral("mirror://OurScreen")), gone, false, 0); }},
        {"play image", [&] { return API::playImage(QStringLiteral("http://10.0.0.9/s.jpg"), gone, 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        const size_t alertsBefore = delegate_->alertTypesAsked().size();
        EXPECT_FALSE(c.command());
        for (const QString& call : log_.calls())
            EXPECT_TRUE(call.startsWith(QLatin1String("select "))) << qPrintable(call);
        EXPECT_EQ(delegate_->alertTypesAsked().size(), alertsBefore + 1) << "the registry's alert";
        EXPECT_EQ(registry_->currentDevice(), current);
    }
    testing_support::runMainThreadUntilIdle();
    EXPECT_FALSE(Orvantide_DevicesAndMedia::sharedInstance()->playbackCompleted());
}

// A seek of a listed device that is not the current one would move another device's playback.
TEST_F(DevicesAndMediaTest, SeekOfAListedDeviceThatIsNotCurrentFails)
{
    const auto a = std::make_shared<KindDevice>(1, QStringLiteral("a"), kDLNA, QStringLiteral("10.0.0.1"));
    const auto b = std::make_shared<KindDevice>(1, QStringLiteral("b"), kDLNA, QStringLiteral("10.0.0.2"));
    add(a);
    add(b);
    ASSERT_TRUE(registry_->setCurrentDeviceWithUUID(QStringLiteral("a"), false));
    log_.clear();
    EXPECT_FALSE(API::seekMedia(b, 10));
    EXPECT_TRUE(log_.calls().isEmpty()) << qPrintable(log_.calls().join(QLatin1Char(',')));
}

// A brand command whose client is not installed is refused, not sent elsewhere.
TEST_F(DevicesAndMediaTest, ReceiverCommandsWithoutTheirClientAreNotAvailable)
{
    setAllSwitches(true);
    WSLGMediaClient::install(nullptr);
    WSSamsungMediaClient::install(nullptr);
    const auto lg = std::make_shared<ReceiverDevice>(WSReceiverAppDevice::Kind::LG, QStringLiteral("lg"), kLG,
                                                     QStringLiteral("10.0.0.3"));
    const auto samsung = std::make_shared<ReceiverDevice>(
        WSReceiverAppDevice::Kind::Samsung, QStringLiteral("sam"), kSamsung, QStringLiteral("10.0.0.4"));
    add(lg);
    add(samsung);
    log_.clear();
    EXPECT_FALSE(API::pauseMediaOnDevice(lg));
    EXPECT_FALSE(API::seekMedia(samsung, 3));
    EXPECT_TRUE(log_.calls().isEmpty()) << qPrintable(log_.calls().join(QLatin1Char(',')));
    EXPECT_FALSE(API::doesSupportCMAF(lg));
}

TEST_F(DevicesAndMediaTest, StopOfTheCurrentDeviceEmptiesThePlaylistAndPlaysStopRetry)
{
    const auto tv = std::make_shared<KindDevice>(1, QStringLiteral("tv"), kDLNA, QStringLiteral("10.0.0.1"));
    add(tv);
    auto playlist = ORNXMediaPlayList::create();
    playlist->addItem(
        ORNXMediaItem::createWithUri(QStringLiteral("http://10.0.0.9/a.mp4"), QStringLiteral("a")));
    registry_->setCurrentMediaPlaylist(playlist);
    EXPECT_TRUE(API::stopMediaOnDevice(tv, false));
    EXPECT_EQ(playlist->count(), 0u);
    EXPECT_EQ(registry_->currentDevice(), tv);
}

TEST_F(DevicesAndMediaTest, PlayCommandsClearCompletionHandTheURLToReceiverDevicesAndSelect)
{
    auto api = Orvantide_DevicesAndMedia::sharedInstance();
    const auto lg = std::make_shared<ReceiverDevice>(WSReceiverAppDevice::Kind::LG, QStringLiteral("lg"), kLG,
                                                     QStringLiteral("10.0.0.3"), false, &log_);
    add(lg);
    log_.clear();
    api->setPlaybackCompleted(true);
    EXPECT_TRUE(API::playMedia(QUrl(QStringLiteral("mirror://OurScreen")), lg, false, 0));
    EXPECT_FALSE(api->playbackCompleted());
    // The host of a URL has no case: the pseudo URL travels as "mirror://ourscreen".
    const QString pseudo = QUrl(QStringLiteral("mirror://OurScreen")).toString();
    EXPECT_EQ(log_.calls(), (QStringList{"setPlaybackURL " + pseudo, "select lg"}));
    EXPECT_EQ(registry_->currentDevice(), lg);

    // From an application extension, discovery stops first.
    log_.clear();
    EXPECT_TRUE(API::playMedia(QUrl(QStringLiteral("mirror://OurScreen")), lg, true, 0));
    EXPECT_EQ(log_.calls(), (QStringList{"setPlaybackURL " + pseudo, "select lg", "stopDeviceDiscovery"}));
}

TEST_F(DevicesAndMediaTest, PlayImageBuildsTheSplashItemOnce)
{
    const auto tv = std::make_shared<KindDevice>(1, QStringLiteral("tv"), kDLNA, QStringLiteral("10.0.0.1"));
    add(tv);
    const QString url = QStringLiteral("http://10.0.0.9:8080/_bundle/splash.jpg;v=2?x=1");
    EXPECT_TRUE(API::playImage(url, tv, 30));
    const auto item = registry_->lastPlayed();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), QStringLiteral("Splash"));
    EXPECT_EQ(item->mediaType(), ORNXMediaTypePhoto);
    EXPECT_TRUE(item->isSplash());
    EXPECT_EQ(item->explicitFilename(), QStringLiteral("splash.jpg"));
    EXPECT_EQ(item->mainResource()->duration(), 30);
    EXPECT_TRUE(log_.calls().contains(QStringLiteral("play %1 force 1").arg(url)));

    // A renderer that shows it already is left alone.
    auto renderer = std::make_shared<TestRenderer>(tv);
    renderer->setCurrentItem(item);
    registry_->setRendererOverride(renderer);
    log_.clear();
    EXPECT_TRUE(API::playImage(url, tv, 30));
    EXPECT_EQ(log_.calls(), QStringList{"select tv"});
}

TEST_F(DevicesAndMediaTest, OtherCommandsFollowTheirSwitches)
{
    const auto roku =
        std::make_shared<KindDevice>(4, QStringLiteral("roku"), kRoku, QStringLiteral("10.0.0.6"));
    setAllSwitches(true);
    API::installRokuPlayerOnDevice(roku);
    API::installSamsungNativeAppOnDevice(QStringLiteral("10.0.0.4"));
    setAllSwitches(false);
    API::installRokuPlayerOnDevice(roku);
    API::installSamsungNativeAppOnDevice(QStringLiteral("10.0.0.4"));
    lg_->devicesByHost[QStringLiteral("10.0.0.3")] = std::make_shared<ReceiverDevice>(
        WSReceiverAppDevice::Kind::LG, QStringLiteral("lg"), kLG, QStringLiteral("10.0.0.3"), false, &log_);
    API::launchLGAppstoreIfNotInstalled(QStringLiteral("10.0.0.3"));
    API::launchLGAppstoreIfNotInstalled(QStringLiteral("10.0.0.99"));
    API::setMuteOfCurrentRenderer(true);  // no current renderer: nothing
    EXPECT_EQ(log_.calls(),
              (QStringList{"rokuInstallPlayer roku", "samsungInstall 10.0.0.4", "launchAppStore lg"}));

    const auto tv = std::make_shared<KindDevice>(1, QStringLiteral("tv"), kDLNA, QStringLiteral("10.0.0.1"));
    auto renderer = std::make_shared<TestRenderer>(tv);
    registry_->setRendererOverride(renderer);
    log_.clear();
    API::setMuteOfCurrentRenderer(false);  // already unmuted
    API::setMuteOfCurrentRenderer(true);
    API::setVolumeOfCurrentRenderer(0.25f);
    EXPECT_EQ(log_.calls(), QStringList{"toggleMute"});
    EXPECT_EQ(renderer->volume(), 0.25f);
}

struct CMAFRow {
    const char* name;
    int32_t kind;
    QString alias;
    int found;  // 0: the LG/Samsung client knows no device, 1: one without CMAF, 2: one with CMAF
    bool expected;
};

void PrintTo(const CMAFRow& row, std::ostream* os)
{
    *os << row.name;
}

class CMAF : public DevicesAndMediaTest, public ::testing::WithParamInterface<CMAFRow> {};

TEST_P(CMAF, ComesFromTheReceiverAppOrTheKind)
{
    const CMAFRow& row = GetParam();
    const QString host = QStringLiteral("10.0.0.7");
    const auto device = std::make_shared<ReceiverDevice>(WSReceiverAppDevice::Kind::Samsung,
                                                         QStringLiteral("d"), row.alias, host);
    std::shared_ptr<ORNXRendererDevice> probe = device;
    if (row.kind != 5) probe = std::make_shared<KindDevice>(row.kind, QStringLiteral("d"), row.alias, host);
    if (row.found) {
        auto tv = std::make_shared<ReceiverDevice>(WSReceiverAppDevice::Kind::Samsung, QStringLiteral("tv"),
                                                   row.alias, host, row.found == 2);
        lg_->devicesByHost[host] = tv;
        samsung_->devicesByDLNAUUID[QStringLiteral("d-dlna")] = tv;
    }
    EXPECT_EQ(API::doesSupportCMAF(probe), row.expected);
}

INSTANTIATE_TEST_SUITE_P(DevicesAndMedia, CMAF,
                         ::testing::Values(CMAFRow{"Cast", 2, "CAST", 0, true},
                                           CMAFRow{"DLNATelevision", 1, "SonyTV", 0, false},
                                           CMAFRow{"RelayLG", 7, "OONCMAFLG", 0, true},
                                           CMAFRow{"LGWithCMAF", 5, "LGTVNative", 2, true},
                                           CMAFRow{"LGWithoutCMAF", 5, "LGTVNative", 1, false},
                                           CMAFRow{"LGNotFound", 5, "LGTVNative", 0, false},
                                           CMAFRow{"SamsungWithCMAF", 5, "SamsungTVNative", 2, true},
                                           CMAFRow{"SamsungNotFound", 5, "SamsungTVNative", 0, false}),
                         [](const ::testing::TestParamInfo<CMAFRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DevicesAndMediaTest, DeviceListsEndWithThisComputer)
{
    const auto a = std::make_shared<KindDevice>(1, QStringLiteral("a"), kDLNA, QStringLiteral("10.0.0.1"));
    add(a);
    const auto all = API::detectedMediaRenderers();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], a);
    EXPECT_EQ(all[1]->uuid(), QStringLiteral("iOS"));
    EXPECT_EQ(all[1]->mrType(), 0);
    EXPECT_EQ(API::rendererByUUID(QStringLiteral("iOS")), all[1]);
    EXPECT_EQ(API::rendererByUUID(QStringLiteral("a")), a);
    EXPECT_EQ(API::rendererByUUID(QStringLiteral("zz")), nullptr);
    EXPECT_EQ(API::rendererByhostAndAlias(QStringLiteral("10.0.0.1"), kDLNA), a);
    EXPECT_EQ(API::rendererByhostAndAlias(QStringLiteral("10.0.0.1"), kCast), nullptr);
    EXPECT_EQ(API::detectedMediaRenderersForAliases({kDLNA}), std::vector<DevicePtr>{a});
    API::resetRenderer();
    EXPECT_EQ(log_.calls().last(), QStringLiteral("resetRenderer"));
}

}  // namespace
}  // namespace dm_test
