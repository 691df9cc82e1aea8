// The Roku request texts and the reading of the player's answers: stream-format rule, URL
// escaping, the channel-list parse and the status lines of the command link.
#include <gtest/gtest.h>

#include <QVariantMap>

#include "tvclients/HLSWrapperURLProvider.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/roku/RokuECP.h"
#include "tvclients/roku/RokuStatusLineReader.h"

namespace {

struct FormatCase {
    const char* name;
    const char* url;
    std::optional<QString> contentType;
    const char* format;
    bool wrapped;  // the URL went through the HLS wrapper
};

class RokuStreamFormat : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override
    {
        HLSWrapperURLProvider::install([](const QString& url) {
            return QStringLiteral("http://10.0.0.1:8080/hlswrapper/x?src=") + url;
        });
    }
    void TearDown() override { HLSWrapperURLProvider::install(nullptr); }
};

TEST_P(RokuStreamFormat, FollowsTheURLThenTheContentType)
{
    const auto& c = GetParam();
    const auto target = RokuECP::launchTarget(QString::fromLatin1(c.url), c.contentType);
    EXPECT_EQ(target.format, QString::fromLatin1(c.format));
    EXPECT_EQ(target.url.startsWith(QLatin1String("http://10.0.0.1:8080/hlswrapper/")), c.wrapped)
        << target.url.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RokuStreamFormat,
    ::testing::Values(
        FormatCase{"PlainStreamIsTS", "http://h/mirror/abc", std::nullopt, "ts", false},
        FormatCase{"Mp4ByExtension", "http://h/Movie.MP4", std::nullopt, "mp4", false},
        FormatCase{"HlsByExtension", "http://h/live.m3u8", std::nullopt, "hls", true},
        FormatCase{"HlsByAppleType", "http://h/live", QStringLiteral("application/vnd.apple.mpegurl"), "hls",
                   true},
        FormatCase{"HlsByXType", "http://h/live", QStringLiteral("Application/X-MpegURL"), "hls", true},
        FormatCase{"Mp4TypeWinsOverHlsButKeepsTheWrapper", "http://h/live.m3u8", QStringLiteral("video/mp4"),
                   "mp4", true},
        FormatCase{"TsTypeWinsOverMp4Extension", "http://h/a.mp4", QStringLiteral("video/vnd.dlna.mpeg-tts"),
                   "ts", false},
        FormatCase{"TypesCompareExactly", "http://h/a", QStringLiteral("Video/MP4"), "ts", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RokuECP, EscapesTheStreamURLAsOneQueryValue)
{
    EXPECT_EQ(RokuECP::escapeQueryValue(QStringLiteral("a b/c?d=e:f")),
              QStringLiteral("a%20b%2Fc%3Fd%3De%3Af"));
    EXPECT_EQ(RokuECP::escapeQueryValue(QStringLiteral("AZaz09.-_")), QStringLiteral("AZaz09.-_"));
    EXPECT_EQ(RokuECP::escapeQueryValue(QStringLiteral("!*'();:@&=+$,/?%#[]")),
              QStringLiteral("%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"));
    EXPECT_EQ(RokuECP::escapeQueryValue(QStringLiteral("é")), QStringLiteral("%C3%A9"));
}

TEST(RokuECP, LaunchURLKeepsTheEscapesAndTheAppIDInOnePathSegment)
{
    const auto url = RokuECP::launchURL(QStringLiteral("http://10.0.0.5:8060/"), QStringLiteral("12/../x?y"),
                                        {QStringLiteral("http://h:1/a b?c=d&e"), QStringLiteral("ts")});
    EXPECT_EQ(url.toEncoded(),
              QByteArray("http://10.0.0.5:8060/launch/"
                         "12%2F..%2Fx%3Fy?streamformat=ts&url=http%3A%2F%2Fh%3A1%2Fa%20b%3Fc%3Dd%26e"));
    EXPECT_EQ(RokuECP::installURL(QStringLiteral("10.0.0.5"), QStringLiteral("1234")).toEncoded(),
              QByteArray("http://10.0.0.5:8060/install/1234"));
    EXPECT_EQ(RokuECP::channelListURL(QStringLiteral("http://10.0.0.5:8060/")).toEncoded(),
              QByteArray("http://10.0.0.5:8060/query/apps"));
}

struct ChannelListCase {
    const char* name;
    const char* body;
    std::optional<QString> appID;
};

class RokuChannelList : public ::testing::TestWithParam<ChannelListCase> {};

TEST_P(RokuChannelList, FindsTheIdOfTheChannelsLine)
{
    const auto& c = GetParam();
    EXPECT_EQ(RokuECP::appIDFromChannelList(QByteArray(c.body), QStringLiteral("4321")), c.appID);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RokuChannelList,
    ::testing::Values(
        ChannelListCase{"TheChannelsEntry",
                        "<apps>\n<app id=\"12\" version=\"1\">Other</app>\n<app id=\"4321\" "
                        "type=\"appl\">Mirror</app>\n</apps>",
                        QStringLiteral("4321")},
        ChannelListCase{"FirstLineWithTheIdWins", "<app id=\"dev\">4321 beta</app>\n<app id=\"4321\">x</app>",
                        QStringLiteral("dev")},
        ChannelListCase{"LineWithoutIdAttributeGivesNothing",
                        "<apps>\n<app code=\"4321\">Mirror</app>\n</apps>", std::nullopt},
        ChannelListCase{"UnclosedIdGivesNothing", "<app id=\"4321>Mirror", std::nullopt},
        ChannelListCase{"EmptyIdMovesOn", "<app id=\"\">4321</app>\n<app id=\"4321\"/>",
                        QStringLiteral("4321")},
        ChannelListCase{"NotInstalled", "<apps>\n<app id=\"12\">Other</app>\n</apps>", std::nullopt},
        ChannelListCase{"EmptyBody", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RokuStatusLineReader, ReassemblesLinesCutByTheTransport)
{
    const QByteArray stream =
        "{\"status\":\"playing\",\"position\":12.5,\"duration\":60}\n[{\"status\":\"paused\"}]\n";
    // One byte, then three, then the rest; and all at once.
    for (const std::vector<qsizetype>& cuts : {std::vector<qsizetype>{1, 3}, std::vector<qsizetype>{}}) {
        RokuStatusLineReader reader;
        std::vector<QVariantMap> infos;
        qsizetype at = 0;
        for (qsizetype n : cuts) {
            for (auto& info : reader.feed(stream.mid(at, n))) infos.push_back(info);
            at += n;
        }
        for (auto& info : reader.feed(stream.mid(at))) infos.push_back(info);
        ASSERT_EQ(infos.size(), 2u);
        EXPECT_EQ(infos[0].value("status").toString(), QStringLiteral("playing"));
        EXPECT_FLOAT_EQ(infos[0].value("position").toFloat(), 12.5f);
        EXPECT_FLOAT_EQ(infos[0].value("duration").toFloat(), 60.0f);
        EXPECT_FALSE(infos[0].contains("session"));
        EXPECT_EQ(infos[1].value("status").toString(), QStringLiteral("paused"));
        EXPECT_FLOAT_EQ(infos[1].value("position").toFloat(), 0.0f);
        EXPECT_FLOAT_EQ(infos[1].value("duration").toFloat(), 0.0f);
    }
}

struct LineCase {
    const char* name;
    const char* line;
    bool posts;
};

class RokuStatusLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(RokuStatusLine, PostsOnlyStatusObjects)
{
    EXPECT_EQ(RokuStatusLineReader::parseLine(GetParam().line).has_value(), GetParam().posts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RokuStatusLine,
    ::testing::Values(LineCase{"EmptyArray", "[]", false}, LineCase{"ShortKeepAlive", "  {}  \r", false},
                      LineCase{"NotJson", "status=playing", false},
                      LineCase{"ArrayOfNumbers", "[1,2,3,4]", false},
                      LineCase{"PositionIsAnObject", "{\"position\":{\"a\":1}}", false},
                      LineCase{"PositionAsText", "{\"position\":\"7.5\",\"session\":3}", true},
                      LineCase{"StatusAnyValue", "{\"status\":[1]}", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RokuStatusLineReader, DropsAnOverlongLineAndKeepsReading)
{
    RokuStatusLineReader reader;
    EXPECT_TRUE(reader.feed(QByteArray(RokuStatusLineReader::kMaxLineBytes + 10, 'x')).empty());
    EXPECT_TRUE(reader.feed(QByteArray(100, 'y')).empty());
    const auto infos = reader.feed("zz\n{\"status\":\"stopped\"}\n");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].value("status").toString(), QStringLiteral("stopped"));
}

}  // namespace
