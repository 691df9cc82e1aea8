// The playback task's decisions as functions of their inputs: the action words for a play
// request, the announced content type and DLNA features, the proxy choice, the query
// rewriting of SetAVTransportURI and what a device's error text may put into an alert.
#include <gtest/gtest.h>

#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "ORNXModel/renderers/ORNXRendererSequences.h"
#include "dlna/ORNXPlaybackRules.h"

namespace {

using Rules = ORNXPlaybackRules;

const ORNXRendererSequences kSequences({{"Default", "Standard"},
                                        {"Reset", "Reset"},
                                        {"PlayingVideo", QVariantMap{{"Video", "Stop"}}}},
                                       {{"Reset", QStringList{"Stop", "Reset", "SetURI"}},
                                        {"Standard", QStringList{"SetURI"}},
                                        {"Stop", QStringList{"Stop", "SetURI"}}});

Rules::WorkaroundTest with(QStringList names)
{
    return [names](const QString& name) { return names.contains(name); };
}

TEST(PlaybackRules, ActionSequenceByDeviceStateFlagsAndWorkarounds)
{
    const struct {
        const char* name;
        int32_t kind;
        const char* alias;
        uint32_t flags;
        int32_t state;
        int32_t status;
        QStringList workarounds;
        QStringList expected;
    } cases[] = {
        {"own client: Cast", ORNXRendererKindCast, "", 0, ORNXRendererTransportStateStopped, 0, {}, {"Play"}},
        {"own client: relay",
         ORNXRendererKindRelay,
         "",
         8,
         ORNXRendererTransportStateNoMediaPresent,
         1,
         {},
         {"Play"}},
        {"own client: FireTVOON alias", ORNXRendererKindDLNA, "FireTVOON", 0, 0, 0, {}, {"Play"}},
        {"stopped transport appends Play",
         ORNXRendererKindDLNA,
         "",
         0,
         ORNXRendererTransportStateStopped,
         0,
         {},
         {"SetURI", "Play"}},
        {"playing: no Play appended",
         ORNXRendererKindDLNA,
         "",
         0,
         ORNXRendererTransportStatePausedPlayback,
         0,
         {},
         {"SetURI"}},
        {"no media with InitWithMp4",
         ORNXRendererKindDLNA,
         "",
         0,
         ORNXRendererTransportStateNoMediaPresent,
         0,
         {"InitWithMp4"},
         {"SetURI", "SetURI", "Play"}},
        {"InitWithMp4 only with no media",
         ORNXRendererKindDLNA,
         "",
         0,
         ORNXRendererTransportStateStopped,
         0,
         {"InitWithMp4"},
         {"SetURI", "Play"}},
        {"reset flag",
         ORNXRendererKindDLNA,
         "",
         8,
         ORNXRendererTransportStatePausedPlayback,
         0,
         {},
         {"Stop", "Reset", "SetURI"}},
        {"error status selects reset",
         ORNXRendererKindDLNA,
         "",
         0,
         ORNXRendererTransportStateStopped,
         ORNXRendererTransportStatusErrorOccurred,
         {},
         {"Stop", "Reset", "SetURI", "Play"}},
        {"media end is no error",
         ORNXRendererKindDLNA,
         "",
         0,
         ORNXRendererTransportStatePausedPlayback,
         ORNXRendererTransportStatusMediaEnd,
         {},
         {"SetURI"}},
        {"already stopped drops the Stop",
         ORNXRendererKindDLNA,
         "",
         8,
         ORNXRendererTransportStateStopped,
         0,
         {"DontStopWhenAlreadyStopped"},
         {"Reset", "SetURI", "Play"}},
        {"Stop kept while playing",
         ORNXRendererKindDLNA,
         "",
         8,
         ORNXRendererTransportStatePlaying,
         0,
         {"DontStopWhenAlreadyStopped"},
         {"Stop", "Reset", "SetURI"}},
        {"Fire TV prefixes SetURI Play",
         ORNXRendererKindDLNA,
         "FireTV",
         0,
         ORNXRendererTransportStatePausedPlayback,
         0,
         {},
         {"SetURI", "Play", "SetURI"}},
    };
    for (const auto& c : cases) {
        Rules::SequenceInputs in;
        in.mrType = c.kind;
        in.deviceAlias = QLatin1String(c.alias);
        in.flags = c.flags;
        in.transportState = c.state;
        in.transportStatus = c.status;
        in.sequences = &kSequences;
        in.workaround = with(c.workarounds);
        EXPECT_EQ(Rules::actionSequence(in).words, c.expected) << c.name;
    }
}

TEST(PlaybackRules, TransitionSequenceOnlyWhenTheDeviceHoldsWhatWasAsked)
{
    auto video = ORNXMediaItem::createWithUri(QStringLiteral("http://a/v.mp4"), QStringLiteral("v"));
    video->setMediaType(ORNXMediaTypeVideo);
    Rules::SequenceInputs in;
    in.mrType = ORNXRendererKindDLNA;
    in.transportState = ORNXRendererTransportStatePlaying;
    in.sequences = &kSequences;
    in.currentItem = video.get();
    in.requestedItem = video.get();
    EXPECT_EQ(Rules::actionSequence(in).words, (QStringList{"Stop", "SetURI"}));
    in.currentIsLastRequested = false;
    const auto safest = Rules::actionSequence(in);
    EXPECT_EQ(safest.words, QStringList{"SetURI"});
    EXPECT_TRUE(safest.log.contains(QStringLiteral("Will use the safest sequence.")));
}

TEST(PlaybackRules, ContentTypeGuessAndHLSRecognition)
{
    EXPECT_EQ(Rules::guessContentTypeFromUrl(QUrl("http://h/p/a.jpg")), "image/jpeg");
    EXPECT_EQ(Rules::guessContentTypeFromUrl(QUrl("http://h/p/a.JPG")), "video/mp4");
    EXPECT_EQ(Rules::guessContentTypeFromUrl(QUrl("http://h/p/a.jpg?x=1")), "video/mp4");
    EXPECT_EQ(Rules::guessContentTypeFromUrl(QUrl("http://h/p/a")), "video/mp4");
    for (const char* type : {"Application/X-MpegURL", "application/vnd.apple.mpegurl; charset=utf-8",
                             "audio/mpegurl", "AUDIO/X-MPEGURL"})
        EXPECT_TRUE(Rules::isHLSContentType(QLatin1String(type))) << type;
    for (const char* type : {"video/mp4", "video/MP2T", "text/plain", ""})
        EXPECT_FALSE(Rules::isHLSContentType(QLatin1String(type))) << type;
}

TEST(PlaybackRules, ContentFeaturesByTypeWorkaroundAndForcedFlags)
{
    const QString given = QStringLiteral("DLNA.ORG_OP=01");
    const struct {
        const char* name;
        std::optional<QString> current;
        const char* type;
        QStringList workarounds;
        std::optional<QString> forced;
        std::optional<QString> expected;
    } cases[] = {
        {"mp4 video", std::nullopt, "video/mp4", {}, std::nullopt, Rules::kMP4VideoFeatures},
        {"alternate mp4",
         std::nullopt,
         "video/mp4",
         {"AlternateContentFeaturesForMP4"},
         std::nullopt,
         Rules::kAlternateMP4VideoFeatures},
        {"mp4 audio only for Toshiba", std::nullopt, "audio/mp4", {}, std::nullopt, given},
        {"Toshiba mp4 audio",
         std::nullopt,
         "audio/mp4",
         {"ToshibaSpecificContentFeatures"},
         std::nullopt,
         Rules::kMP4AudioFeatures},
        {"hls", std::nullopt, "application/vnd.apple.mpegurl", {}, std::nullopt, Rules::kHLSFeatures},
        {"given kept for others", std::nullopt, "video/x-matroska", {}, std::nullopt, given},
        {"existing field kept",
         QStringLiteral("*"),
         "video/x-matroska",
         {},
         std::nullopt,
         QStringLiteral("*")},
        {"forced replaces all", std::nullopt, "video/mp4", {}, QStringLiteral("F"), QStringLiteral("F")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            Rules::contentFeatures(c.current, given, QLatin1String(c.type), c.forced, with(c.workarounds)),
            c.expected)
            << c.name;
}

TEST(PlaybackRules, ProxyForLongURLsHLSAndAppTypes)
{
    Rules::ProxyInputs in;
    in.maxURLLength = 20;
    in.supportsNativeHLS = true;
    const QString exact(20, QLatin1Char('u'));
    EXPECT_FALSE(Rules::proxyNeeded(exact, in));
    EXPECT_TRUE(Rules::proxyNeeded(exact + QLatin1Char('u'), in));
    in.disableProxy = true;
    EXPECT_FALSE(Rules::proxyNeeded(exact + QLatin1Char('u'), in));
    in.disableProxy = false;
    in.deviceNeedsProxy = true;
    EXPECT_TRUE(Rules::proxyNeeded(QStringLiteral("u"), in));
    in.deviceNeedsProxy = false;
    in.supportsNativeHLS = false;
    in.contentType = Rules::kHLSContentType;
    EXPECT_TRUE(Rules::proxyNeeded(QStringLiteral("u"), in));
    in.contentType.clear();
    in.appType = ORNXAppTypeYouTube;
    EXPECT_FALSE(Rules::proxyNeeded(QStringLiteral("u"), in));
    in.workaround = with({"AlwaysProxyYouTube"});
    QString log;
    EXPECT_TRUE(Rules::proxyNeeded(QStringLiteral("u"), in, &log));
    EXPECT_TRUE(log.startsWith(QStringLiteral("Proxy is required for playing media item from: ")))
        << log.toStdString();
}

TEST(PlaybackRules, RewriteEncodesQueryValuesWhereverTheyOccur)
{
    EXPECT_EQ(Rules::rewriteURI(std::nullopt), QString(""));
    EXPECT_EQ(Rules::rewriteURI(QStringLiteral("http://h/a.mp4")), QStringLiteral("http://h/a.mp4"));
    EXPECT_EQ(Rules::rewriteURI(QStringLiteral("http://h/p?u=http://x/y")),
              QStringLiteral("http://h/p?u=http%3A%2F%2Fx%2Fy"));
    // The value also occurs in the path: replaced there too.
    EXPECT_EQ(Rules::rewriteURI(QStringLiteral("http://h/a:b/p?k=a:b")),
              QStringLiteral("http://h/a%3Ab/p?k=a%3Ab"));
    // Decoded first: "%20" is a space, which is encoded again.
    EXPECT_EQ(Rules::rewriteURI(QStringLiteral("http://h/p?t=a%20b")), QStringLiteral("http://h/p?t=a%20b"));
}

TEST(PlaybackRules, DeviceErrorTextIsCleanedAndCutPerPart)
{
    EXPECT_EQ(
        Rules::alertSafeText(QStringLiteral("Resource not found|Your device cannot reach the content.")),
        QStringLiteral("Resource not found|Your device cannot reach the content."));
    EXPECT_EQ(Rules::alertSafeText(QStringLiteral("Bad\r\n\x1b[31mthing\u202e|x\ty")),
              QStringLiteral("Bad[31mthing|xy"));
    const QString cut = Rules::alertSafeText(QString(5000, QLatin1Char('t')) + QStringLiteral("|") +
                                             QString(5000, QLatin1Char('m')));
    const QStringList parts = cut.split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].size(), Rules::kMaxAlertPartLength);
    EXPECT_EQ(parts[1].size(), Rules::kMaxAlertPartLength);
}

}  // namespace
