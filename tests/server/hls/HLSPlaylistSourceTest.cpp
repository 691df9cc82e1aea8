// The playlist side of an HLS context on a fake clock: variant choice, the reload schedule,
// retries after failures, waiting segment requests, and close.
#include <gtest/gtest.h>

#include <map>

#include "platform/Clock.h"
#include "server/hls/ORNXHLSPlaylistSource.h"
#include "support/FakeTaskRunner.h"

namespace {
constexpr int64_t kSecond = 1'000'000'000;
const QUrl kURL(QStringLiteral("http://127.0.0.1:9/live.m3u8"));

QByteArray live(int sequence, int count, int target = 10, bool end = false)
{
    QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:" + QByteArray::number(target) +
                      "\n#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(sequence) + "\n";
    for (int i = 0; i < count; ++i) text += "#EXTINF:4,\ns" + QByteArray::number(sequence + i) + ".ts\n";
    if (end) text += "#EXT-X-ENDLIST\n";
    return text;
}

// Answers loads from a table (missing: an error) and counts them per URL.
struct ScriptedLoader {
    std::map<QString, QByteArray> bodies;
    std::map<QString, int> loads;
    ORNXHLSPlaylistSource::Loader loader()
    {
        return [this](const QUrl& url, ORNXHLSPlaylistSource::OwnServer,
                      ORNXHLSPlaylistSource::LoadResult done) {
            ++loads[url.toString()];
            auto it = bodies.find(url.toString());
            if (it == bodies.end()) return done(std::nullopt, QStringLiteral("not found"), false);
            done(it->second, QString(), false);
        };
    }
};

class HLSPlaylistSource : public ::testing::Test {
protected:
    std::shared_ptr<ORNXHLSPlaylistSource> open(const QByteArray& body,
                                                std::optional<ORNXHLSClientError>* error)
    {
        loader.bodies[kURL.toString()] = body;
        auto source = ORNXHLSPlaylistSource::create(kURL, loader.loader(), &runner);
        source->openWithCompletionBlock([error](std::optional<ORNXHLSClientError> e) { *error = e; });
        return source;
    }
    int loads() { return loader.loads[kURL.toString()]; }

    orv::FakeClock clock{0};
    orv::ScopedClock installed{clock};
    orv::FakeTaskRunner runner{clock};
    ScriptedLoader loader;
};

TEST(HLSVariantChoice, SettingPicksTheIndex)
{
    struct Case {
        int64_t setting, count, index;
    };
    for (const Case& c : {Case{0, 5, 3}, Case{1, 5, 1}, Case{2, 5, 0}, Case{0, 1, 0}, Case{1, 1, 0},
                          Case{0, 2, 0}, Case{1, 2, 0}}) {
        EXPECT_EQ(ORNXHLSPlaylistSource::variantIndexForSetting(c.setting, c.count), c.index)
            << c.setting << " of " << c.count;
    }
}

TEST_F(HLSPlaylistSource, MasterPlaylistOpensTheChosenVariant)
{
    loader.bodies[QStringLiteral("http://127.0.0.1:9/hi.m3u8")] = live(1, 2, 10, true);
    std::optional<ORNXHLSClientError> error = ORNXHLSClientError::NoPlaylist;
    auto source = open(
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=3000\nhi.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=9000\ntop.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1000\nlo.m3u8\n",
        &error);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(source->currentStreamIndex(), 1);
    EXPECT_EQ(source->currentStreamPlaylistURL().path(), QStringLiteral("/hi.m3u8"));
    ASSERT_TRUE(source->playlist());
    EXPECT_EQ(source->playlist()->items().size(), 2u);
}

TEST_F(HLSPlaylistSource, OpenFailures)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> body;
    };
    for (const Case& c :
         {Case{"LoadFails", std::nullopt}, Case{"EmptyBody", QByteArray()},
          Case{"NoEntries", QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n")},
          Case{"VariantFails", QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmissing.m3u8\n")}}) {
        SCOPED_TRACE(c.name);
        loader.bodies.clear();
        std::optional<ORNXHLSClientError> error;
        bool called = false;
        if (c.body) loader.bodies[kURL.toString()] = *c.body;
        auto source = ORNXHLSPlaylistSource::create(kURL, loader.loader(), &runner);
        source->openWithCompletionBlock([&](std::optional<ORNXHLSClientError> e) {
            called = true;
            error = e;
        });
        EXPECT_TRUE(called);
        EXPECT_EQ(error, ORNXHLSClientError::NoPlaylist);
    }
}

TEST_F(HLSPlaylistSource, ReloadSchedule)
{
    std::optional<ORNXHLSClientError> error;
    auto source = open(live(100, 3), &error);
    ASSERT_FALSE(error.has_value());
    runner.runUntilIdle();
    EXPECT_EQ(loads(), 1);
    runner.advance(4 * kSecond);  // first reload after the last segment's duration
    EXPECT_EQ(loads(), 2);
    runner.advance(4 * kSecond);  // unchanged: half the target duration, 5 s
    EXPECT_EQ(loads(), 2);
    runner.advance(1 * kSecond);
    EXPECT_EQ(loads(), 3);
    loader.bodies[kURL.toString()] = live(101, 3);
    runner.advance(5 * kSecond);
    EXPECT_EQ(loads(), 4);
    EXPECT_EQ(source->currentMediaSequence(), 101);

    // Failures retry after 1, 2, 4 s ... and close ends the chain.
    loader.bodies.clear();
    runner.advance(4 * kSecond);
    EXPECT_EQ(loads(), 5);
    runner.advance(1 * kSecond);
    EXPECT_EQ(loads(), 6);
    runner.advance(1 * kSecond);
    EXPECT_EQ(loads(), 6);
    runner.advance(1 * kSecond);
    EXPECT_EQ(loads(), 7);
    source->close();
    runner.advance(60 * kSecond);
    EXPECT_EQ(loads(), 7);
}

TEST_F(HLSPlaylistSource, FinishedPlaylistIsNeverReloaded)
{
    std::optional<ORNXHLSClientError> error;
    auto source = open(live(0, 3, 10, true), &error);
    runner.advance(120 * kSecond);
    EXPECT_EQ(loads(), 1);
}

TEST_F(HLSPlaylistSource, SegmentLookup)
{
    std::optional<ORNXHLSClientError> error;
    auto source = open(live(100, 3), &error);
    struct Answer {
        bool called = false;
        QString path;
        std::optional<ORNXHLSClientError> error;
    };
    auto ask = [&](int64_t n, Answer& a) {
        source->mediaSegmentWithMediaSequence(n, [&a](auto item, auto e) {
            a.called = true;
            a.path = item ? item->URL().path() : QString();
            a.error = e;
        });
    };
    Answer in, below, waitingFirst, waitingSecond;
    ask(101, in);
    EXPECT_EQ(in.path, QStringLiteral("/s101.ts"));
    ask(99, below);
    EXPECT_EQ(below.error, ORNXHLSClientError::BeforeLiveWindow);
    ask(103, waitingFirst);
    ask(104, waitingSecond);  // replaces the first
    EXPECT_FALSE(waitingSecond.called);
    loader.bodies[kURL.toString()] = live(102, 3);
    runner.advance(4 * kSecond);
    EXPECT_TRUE(waitingSecond.called);
    EXPECT_EQ(waitingSecond.path, QStringLiteral("/s104.ts"));
    EXPECT_FALSE(waitingFirst.called);

    Answer past;
    auto finished = open(live(0, 2, 10, true), &error);
    finished->mediaSegmentWithMediaSequence(2, [&](auto, auto e) {
        past.called = true;
        past.error = e;
    });
    EXPECT_EQ(past.error, ORNXHLSClientError::AfterEnd);
}
}  // namespace
