// The playlist parser and the master-playlist filter, on hand-written playlists.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ORNXCommon/ORNXLogger.h"
#include "server/hls/ORNVXHLSManifestFilter.h"
#include "server/hls/ORNXHLSPlaylist.h"
#include "support/LogCapture.h"

namespace {
const QUrl kBase(QStringLiteral("http://127.0.0.1:9/live/index.m3u8"));

ORNXHLSPlaylist parse(const char* text, const QUrl& url = kBase)
{
    return ORNXHLSPlaylist(url, QByteArray(text));
}

QStringList urls(const ORNXHLSPlaylist& playlist)
{
    QStringList out;
    for (const auto& item : playlist.items()) out << item->URL().toString();
    return out;
}
}  // namespace

TEST(HLSPlaylist, MediaPlaylistNumbersWindowAndDuration)
{
    const char* live =
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:100\n"
        "#EXTINF:9.5,\nseg100.ts\n#EXTINF:9.5,title\nsub/seg101.ts\n";
    const ORNXHLSPlaylist playlist = parse(live);
    EXPECT_TRUE(playlist.isValid());
    EXPECT_TRUE(playlist.isStreamPlaylist());
    EXPECT_EQ(playlist.targetDuration(), 10);
    EXPECT_EQ(playlist.mediaSequence(), 100);
    EXPECT_EQ(urls(playlist), (QStringList{QStringLiteral("http://127.0.0.1:9/live/seg100.ts"),
                                           QStringLiteral("http://127.0.0.1:9/live/sub/seg101.ts")}));
    for (int64_t n : {99, 100, 101, 102})
        EXPECT_EQ(playlist.containsSequenceNumber(n), n == 100 || n == 101) << n;
    EXPECT_EQ(playlist.mediaSegmentURLWithSequenceNumber(101).path(), QStringLiteral("/live/sub/seg101.ts"));
    EXPECT_DOUBLE_EQ(playlist.totalDuration(), 0);  // not finished
    EXPECT_FALSE(playlist.isEndlist());

    const ORNXHLSPlaylist finished = parse((QByteArray(live) + "#EXT-X-ENDLIST\n").constData());
    EXPECT_TRUE(finished.isEndlist());
    EXPECT_DOUBLE_EQ(finished.totalDuration(), 19);
    // The normalised text: every "#" line as it was, URIs absolute, no blank lines.
    EXPECT_EQ(finished.stringRepresentation(),
              QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:100\n#EXTINF:9.5,\n"
                             "http://127.0.0.1:9/live/seg100.ts\n#EXTINF:9.5,title\n"
                             "http://127.0.0.1:9/live/sub/seg101.ts\n#EXT-X-ENDLIST\n"));
}

TEST(HLSPlaylist, MasterPlaylistSortsVariantsByBandwidth)
{
    // A comma inside a quoted attribute value does not split the attribute list.
    const ORNXHLSPlaylist master = parse(
        "#EXTM3U\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1920x1080\nhi.m3u8\n"
        "#EXT-X-STREAM-INF:CODECS=\"avc1.4d401f,mp4a.40.2\",BANDWIDTH=800000\nlo.m3u8\n"
        "#EXT-X-STREAM-INF:PROGRAM-ID=1, BANDWIDTH=1500000\nmid.m3u8\n");
    ASSERT_EQ(master.items().size(), 3u);
    EXPECT_FALSE(master.isStreamPlaylist());
    std::vector<int64_t> bandwidths;
    for (const auto& item : master.items()) {
        EXPECT_EQ(item->itemType(), ORNXHLSPlaylistItem::VariantPlaylist);
        bandwidths.push_back(item->bandwidth());
    }
    EXPECT_EQ(bandwidths, (std::vector<int64_t>{800000, 1500000, 3000000}));
    EXPECT_EQ(master.items().front()->URL().toString(), QStringLiteral("http://127.0.0.1:9/live/lo.m3u8"));
}

struct ParseCase {
    const char* name;
    const char* text;
    bool valid;
    size_t items;
    int64_t mediaSequence;
    uint64_t type;
};

class HLSPlaylistEdges : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HLSPlaylistEdges, Parses)
{
    const ParseCase& c = GetParam();
    const ORNXHLSPlaylist playlist = parse(c.text);
    EXPECT_EQ(playlist.isValid(), c.valid);
    EXPECT_EQ(playlist.items().size(), c.items);
    EXPECT_EQ(playlist.mediaSequence(), c.mediaSequence);
    EXPECT_EQ(playlist.type(), c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HLSPlaylistEdges,
    ::testing::Values(
        // DISCONTINUITY drops the entries before it and moves the sequence number past them,
        // so number 7 still names c.ts.
        ParseCase{"Discontinuity",
                  "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts\n"
                  "#EXT-X-DISCONTINUITY\n#EXTINF:1,\nc.ts\n",
                  true, 1, 7, 0},
        ParseCase{"Vod", "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:VOD\n", true, 0, 0, 2},
        ParseCase{"Event", "#EXTM3U\r\n#EXT-X-PLAYLIST-TYPE:EVENT\r\n", true, 0, 0, 1},
        ParseCase{"LiveTypeIgnored", "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:LIVE\n", true, 0, 0, 0},
        ParseCase{"LeadingBlankLine", "\n#EXTM3U\n#EXTINF:1,\na.ts\n", false, 0, 0, 0},
        ParseCase{"NoHeaderOneUri", "a.ts\n#EXTM3U\nb.ts\n", false, 1, 0, 0},
        ParseCase{"MalformedTagStops", "#EXTM3U\n#EXTINF:1,\na.ts\n#EXT:oops\nb.ts\n", false, 1, 0, 0},
        ParseCase{"BadNumberKeepsValue", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:x\n", true, 0, 0, 0},
        ParseCase{"NotUtf8", "#EXTM3U\n\xff\xfe\n", false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(HLSPlaylist, DiscontinuitySequenceNumbersNameTheKeptSegments)
{
    const ORNXHLSPlaylist playlist = parse(
        "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts\n"
        "#EXT-X-DISCONTINUITY\n#EXTINF:1,\nc.ts\n");
    EXPECT_EQ(playlist.mediaSegmentURLWithSequenceNumber(7).path(), QStringLiteral("/live/c.ts"));
    EXPECT_FALSE(playlist.containsSequenceNumber(5));
}

TEST(HLSPlaylist, EqualityIsTheReloadTest)
{
    const char* text = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:3\n#EXTINF:2,\na.ts\n";
    EXPECT_TRUE(parse(text).isEqualToPlaylist(parse("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:3\n#EXTINF:4,\nz.ts\n")));
    EXPECT_FALSE(
        parse(text).isEqualToPlaylist(parse("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:4\n#EXTINF:2,\na.ts\n")));
    EXPECT_FALSE(
        parse(text).isEqualToPlaylist(parse(text, QUrl(QStringLiteral("http://127.0.0.1:9/b.m3u8")))));
}

namespace {
const char* kMaster =
    "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-INDEPENDENT-SEGMENTS\n# a comment\n\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=426x240\nhttp://h/240.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nhttp://h/360.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\nhttp://h/720.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=900000\nhttp://h/nores.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=950000,RESOLUTION=1136x639\nhttp://h/639.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=960000,RESOLUTION=1138x640\nhttp://h/640.m3u8\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"iframe.m3u8\"\n";
}  // namespace

TEST(HLSManifestFilter, MasterKeepsLargeVariantsAndPlayerTags)
{
    EXPECT_EQ(ORNVXHLSManifestFilter(QString::fromLatin1(kMaster)).stringValue(),
              QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-INDEPENDENT-SEGMENTS\n"
                             "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\nhttp://h/720.m3u8\n"
                             "#EXT-X-STREAM-INF:BANDWIDTH=900000\nhttp://h/nores.m3u8\n"
                             "#EXT-X-STREAM-INF:BANDWIDTH=960000,RESOLUTION=1138x640\nhttp://h/640.m3u8"));
}

TEST(HLSManifestFilter, MediaPlaylistKeepsEveryTag)
{
    EXPECT_EQ(ORNVXHLSManifestFilter(QStringLiteral("#EXTM3U\n#EXT-X-KEY:METHOD=NONE\n# c\n\n#EXTINF:2,\n"
                                                    "http://h/a.ts\n#EXT-X-ENDLIST\n"))
                  .stringValue(),
              QStringLiteral("#EXTM3U\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:2,\nhttp://h/a.ts\n#EXT-X-ENDLIST"));
}

TEST(HLSManifestFilter, FilteredStringFallsBackWhenNothingUsableIsLeft)
{
    const char* small =
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=426x240\na.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2,RESOLUTION=640x360\nb.m3u8\n";
    const ORNXHLSPlaylist playlist(QUrl(QStringLiteral("ftp://h/m.m3u8")), QByteArray(small));
    EXPECT_EQ(playlist.filteredString(), playlist.stringRepresentation());
    const ORNXHLSPlaylist master(kBase, QByteArray(kMaster));
    EXPECT_TRUE(master.filteredString().contains(QLatin1String("720.m3u8")));
    EXPECT_FALSE(master.filteredString().contains(QLatin1String("240.m3u8")));
}

// A long playlist is parsed whole but only its start is logged: logging it all costs far
// more than parsing it.
TEST(HLSPlaylist, LogsOnlyTheStartOfALongPlaylist)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    constexpr int kSegments = 2000;
    for (int i = 0; i < kSegments; ++i) text += "#EXTINF:2.0,\nsegment-" + QByteArray::number(i) + ".ts\n";
    text += "#EXT-X-ENDLIST\n";
    const ORNXHLSPlaylist playlist(kBase, text);
    EXPECT_EQ(playlist.items().size(), size_t(kSegments));
    const QByteArray logged = log.text();
    EXPECT_TRUE(logged.contains("segment-0.ts"));
    EXPECT_FALSE(logged.contains("segment-" + QByteArray::number(kSegments - 1) + ".ts"));
    EXPECT_LT(logged.size(), ORNXHLSPlaylist::kLoggedPlaylistChars * 2);
}
