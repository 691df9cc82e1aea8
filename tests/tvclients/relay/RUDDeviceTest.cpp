// A relay player without the network: its alias from the description, how each description
// key is read, the messages its commands become, its pusher's kind and pull, and its state
// reports.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "support/FakeTaskRunner.h"
#include "tvclients/RecordingRelay.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/relay/OONTSStreamer.h"
#include "tvclients/relay/RUDDevice.h"
#include "tvclients/relay/RUDDeviceDelegate.h"

namespace {

class RUDDeviceTest : public ::testing::Test {
protected:
    std::shared_ptr<RUDDevice> player(const QVariantMap& description = {})
    {
        OONStreamerEnvironment e;
        e.drain = &runner;
        e.startRead = [this](std::function<void()> step) { runner.post(std::move(step)); };
        e.host = [this] { return host; };
        auto device =
            RUDDevice::initWithRemoteID(QStringLiteral("conn-7"), QStringLiteral("session-1"), relay, e);
        if (!description.isEmpty()) device->setProperties(description);
        return device;
    }
    std::vector<QVariantMap> messagesOfType(const QString& type) const
    {
        std::vector<QVariantMap> out;
        for (const auto& m : relay->sent())
            if (m.value(QStringLiteral("contenttype")).toString() == type) out.push_back(m);
        return out;
    }

    orv::FakeClock clock;
    orv::ScopedClock installed{clock};
    orv::FakeTaskRunner runner{clock};
    std::shared_ptr<RecordingRelay> relay = std::make_shared<RecordingRelay>();
    std::shared_ptr<FakeOrvantideDelegate> host = std::make_shared<FakeOrvantideDelegate>();
};

struct AliasCase {
    std::optional<const char*> manufacturer;
    std::optional<const char*> cmaf;
    const char* alias;
    bool cmafPusher;
};

class PlayerAlias : public RUDDeviceTest, public ::testing::WithParamInterface<AliasCase> {};

TEST_P(PlayerAlias, FollowsTheManufacturerAndTheCMAFFlag)
{
    const auto& c = GetParam();
    QVariantMap description;
    if (c.manufacturer) description[QStringLiteral("manufacturer")] = QString::fromLatin1(*c.manufacturer);
    if (c.cmaf) description[QStringLiteral("CMAF")] = QString::fromLatin1(*c.cmaf);
    const auto device = player(description);
    EXPECT_EQ(device->alias(), QString::fromLatin1(c.alias));
    // Storing another alias does not change what the player answers.
    device->setAlias(QStringLiteral("Other"));
    EXPECT_EQ(device->alias(), QString::fromLatin1(c.alias));
    EXPECT_EQ(device->streamer()->isCMAF(), c.cmafPusher);
    // A stop makes a fresh pusher of the same kind.
    const auto before = device->streamer();
    device->stopMedia();
    EXPECT_NE(device->streamer(), before);
    EXPECT_TRUE(before->isStopped());
    EXPECT_EQ(device->streamer()->isCMAF(), c.cmafPusher);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerAlias,
    ::testing::Values(AliasCase{"SAMSUNG", "yes", "RUDSamsung", true},
                      AliasCase{"SAMSUNG", {}, "RUDSamsung", false}, AliasCase{"ROKU", {}, "RUDRoku", false},
                      AliasCase{"LG", "YES", "OONCMAFLG", true}, AliasCase{"LG", "yes", "OONCMAFLG", true},
                      AliasCase{"LG", "no", "OONTSLG", false}, AliasCase{"LG", {}, "OONTSLG", false},
                      AliasCase{"Lg", "yes", "OONTS", true}, AliasCase{"Samsung", {}, "OONTS", false},
                      AliasCase{{}, {}, "OONTS", false}, AliasCase{"Acme", "yes", "OONTS", true}),
    [](const auto& info) { return std::to_string(info.index) + "_" + info.param.alias; });

struct KeyCase {
    const char* name;
    QVariantMap description;
    bool rotate, proxy, cmaf, local;
};

class DescriptionKeys : public RUDDeviceTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DescriptionKeys, AreReadByTheirOwnRules)
{
    const auto& c = GetParam();
    const auto device = player(c.description);
    EXPECT_EQ(device->rotateOnDevice(), c.rotate);
    EXPECT_EQ(device->doesNativePlayerHandleStreamOrientation(), std::optional<bool>(c.rotate));
    EXPECT_EQ(device->proxyrequired(), c.proxy);
    EXPECT_EQ(device->cMAF(), c.cmaf);
    EXPECT_EQ(device->localnetwork(), c.local);
}

QVariantMap d(const char* key, QVariant value)
{
    return {{QString::fromLatin1(key), value}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionKeys,
    ::testing::Values(KeyCase{"nothing", {}, true, true, false, false},
                      KeyCase{"rotate_number_1", d("rotateOnDevice", 1), true, true, false, false},
                      KeyCase{"rotate_text_1", d("rotateOnDevice", "1"), true, true, false, false},
                      KeyCase{"rotate_2", d("rotateOnDevice", 2), false, true, false, false},
                      KeyCase{"rotate_0", d("rotateOnDevice", "0"), false, true, false, false},
                      KeyCase{"rotate_not_numeric", d("rotateOnDevice", "on"), false, true, false, false},
                      KeyCase{"proxy_no", d("proxyrequired", "no"), true, false, false, false},
                      KeyCase{"proxy_Yes", d("proxyrequired", "Yes"), true, true, false, false},
                      KeyCase{"cmaf_yes", d("CMAF", "yes"), true, true, true, false},
                      KeyCase{"cmaf_other", d("CMAF", "true"), true, true, false, false},
                      KeyCase{"local_yes", d("localnetwork", "yes"), true, true, false, true},
                      KeyCase{"local_YES_is_not_yes", d("localnetwork", "YES"), true, true, false, false},
                      KeyCase{"local_Yes_is_not_yes", d("localnetwork", "Yes"), true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RUDDeviceTest, TakesTheDescriptionsTextsAndKeepsWhatAReportLeavesOut)
{
    const auto device = player({{QStringLiteral("friendlyName"), QStringLiteral("Lounge TV")},
                                {QStringLiteral("manufacturer"), QStringLiteral("LG")},
                                {QStringLiteral("modelName"), QStringLiteral("OLED55")},
                                {QStringLiteral("modelNumber"), QStringLiteral("C1")},
                                {QStringLiteral("uuid"), QStringLiteral("uuid:lounge")},
                                {QStringLiteral("host"), QStringLiteral("192.0.2.4")},
                                {QStringLiteral("modelDescription"), QStringLiteral("webOS")}});
    EXPECT_EQ(device->mrType(), 7);
    EXPECT_EQ(device->friendlyName(), QStringLiteral("Lounge TV"));
    EXPECT_EQ(device->modelName(), QStringLiteral("OLED55"));
    EXPECT_EQ(device->modelNumber(), QStringLiteral("C1"));
    EXPECT_EQ(device->uuid(), QStringLiteral("uuid:lounge"));
    EXPECT_EQ(device->host(), QStringLiteral("192.0.2.4"));
    EXPECT_EQ(device->modelDescription(), QStringLiteral("webOS"));
    device->setProperties({{QStringLiteral("friendlyName"), QStringLiteral("Den")}});
    EXPECT_EQ(device->friendlyName(), QStringLiteral("Den"));
    EXPECT_EQ(device->uuid(), QStringLiteral("uuid:lounge"));
    EXPECT_EQ(player()->host(), QStringLiteral("0.0.0.0"));
}

TEST_F(RUDDeviceTest, CreationAsksThePlayerForItsDescription)
{
    const auto device = player();
    EXPECT_TRUE(relay->sent().empty()) << "the request leaves from a background step";
    runner.runUntilIdle();
    const auto requests = messagesOfType(QStringLiteral("INFOREQUEST"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value(QStringLiteral("peer")).toString(), QStringLiteral("conn-7"));
    EXPECT_EQ(requests[0].value(QStringLiteral("sequencenumber")).toInt(), 0);
    const auto content =
        QJsonDocument::fromJson(requests[0].value(QStringLiteral("content")).toString().toUtf8());
    EXPECT_EQ(content.object().keys(), QStringList{QStringLiteral("pingurl")});
    EXPECT_TRUE(
        content.object().value(QLatin1String("pingurl")).toString().startsWith(QLatin1String("http://")));
}

TEST_F(RUDDeviceTest, CommandsBecomePlaybackControlWordsWithSequenceZero)
{
    const auto device = player();
    runner.runUntilIdle();
    device->playMedia(QStringLiteral("mirror://OurScreen"), QStringLiteral("video/mp2t"));
    device->pauseMedia();
    device->resumeMedia();
    device->seekMedia(0);
    device->seekMedia(4'294'967'296ull);
    device->getPosition();
    device->stopMedia();
    device->sendPlaybackCommand(QStringLiteral("PLAY"), 5);
    device->sendAppInformationUpdate({{QStringLiteral("appName"), QStringLiteral("Orvantide")}});
    std::vector<QString> words;
    for (const auto& m : messagesOfType(QStringLiteral("PLAYBACKCONTROL"))) {
        EXPECT_EQ(m.value(QStringLiteral("sequencenumber")).toInt(), 0);
        EXPECT_EQ(m.value(QStringLiteral("peer")).toString(), QStringLiteral("conn-7"));
        words.push_back(m.value(QStringLiteral("content")).toString());
    }
    EXPECT_EQ(words, (std::vector<QString>{"PLAY", "PAUSE", "RESUME", "SEEK_0", "SEEK_4294967296", "POSITION",
                                           "STOP", "PLAY"}));
    const auto info = messagesOfType(QStringLiteral("SENDERINFO"));
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].value(QStringLiteral("content")).toString(),
              QStringLiteral("{\"appName\":\"Orvantide\"}"));
}

TEST_F(RUDDeviceTest, PlayPullsAtOnceOnlyWithoutAProxyAndAProxyStartsThePush)
{
    const auto direct = player({{QStringLiteral("proxyrequired"), QStringLiteral("NO")}});
    direct->playMedia(QStringLiteral("mirror://OurScreen"), std::nullopt);
    EXPECT_EQ(host->tsRequests().size(), 1u);

    const auto proxied = player();
    proxied->playMedia(QStringLiteral("mirror://OurScreen"), std::nullopt);
    EXPECT_EQ(host->tsRequests().size(), 1u) << "nothing is pulled before a proxy is attached";
    proxied->sendVideoToProxy(QStringLiteral("proxy-3"));
    EXPECT_EQ(host->tsRequests().size(), 2u);
    EXPECT_EQ(proxied->proxyID(), QStringLiteral("proxy-3"));
    EXPECT_EQ(proxied->streamer()->peer(), QStringLiteral("proxy-3"));
    // The proxy leaves: a fresh pusher addressed to the player; the last proxy id is kept.
    const auto pushing = proxied->streamer();
    proxied->sendVideoToProxy(QString());
    EXPECT_TRUE(pushing->isStopped());
    EXPECT_EQ(proxied->streamer()->peer(), QStringLiteral("conn-7"));
    EXPECT_EQ(proxied->proxyID(), QStringLiteral("proxy-3"));
}

struct StateCase {
    const char* status;
    int32_t state;
};

class PlaybackStates : public RUDDeviceTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(PlaybackStates, AreRecordedAndPostedAsReceived)
{
    const auto& c = GetParam();
    const auto device = player();
    device->parsePlaybackState({{QStringLiteral("status"), QStringLiteral("paused")}});
    std::vector<QVariantMap> posted;
    auto& center = orv::NotificationCenter::defaultCenter();
    center.addObserver(
        this, ORNXWSMediaPlaybackProgressNotificationForDeviceAndMedia,
        [&](const orv::Notification& n) {
            EXPECT_EQ(n.object.get(), static_cast<void*>(device.get()));
            posted.push_back(n.userInfo);
        },
        device.get());
    const QVariantMap content{{QStringLiteral("status"), QString::fromLatin1(c.status)},
                              {QStringLiteral("position"), 12.5},
                              {QStringLiteral("duration"), 60}};
    device->parsePlaybackState(content);
    center.removeObserver(this);
    EXPECT_EQ(device->playbackState(), c.state);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], content);
}

INSTANTIATE_TEST_SUITE_P(Statuses, PlaybackStates,
                         ::testing::Values(StateCase{"playing", 2}, StateCase{"buffering", 3},
                                           StateCase{"paused", 4}, StateCase{"finished", 5},
                                           StateCase{"stopped", 6}, StateCase{"error", 7},
                                           StateCase{"none", 4}, StateCase{"Playing", 4}),
                         [](const auto& info) { return std::string(info.param.status); });

}  // namespace
