#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "ORNXModel/ORNXCodec.h"
#include "platform/Value.h"
#include "support/RowName.h"

namespace {

struct CodecCase {
    const char* text;
    bool accepted;
    int64_t video, audio, container;
};

void PrintTo(const CodecCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class CodecParsing : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecParsing, ParsesThreeIntegersOrRefuses)
{
    const CodecCase& c = GetParam();
    const ORNXCodecRef codec = ORNXCodec::codecWithServerString(QString::fromLatin1(c.text));
    ASSERT_EQ(codec != nullptr, c.accepted) << c.text;
    if (!codec) return;
    EXPECT_EQ(codec->videoCodec(), c.video);
    EXPECT_EQ(codec->audioCodec(), c.audio);
    EXPECT_EQ(codec->container(), c.container);
    EXPECT_EQ(codec->serverString(), QString::fromLatin1(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CodecParsing,
    ::testing::Values(CodecCase{"0/0/0", true, 0, 0, 0}, CodecCase{"12/7/3", true, 12, 7, 3},
                      CodecCase{"x/5/y", true, 0, 5, 0}, CodecCase{" -4/+2/9abc", true, -4, 2, 9},
                      CodecCase{"a/b/c", false, 0, 0, 0}, CodecCase{"1/2", false, 0, 0, 0},
                      CodecCase{"1/2/3/4", false, 0, 0, 0}, CodecCase{"", false, 0, 0, 0},
                      CodecCase{"//", false, 0, 0, 0}),
    testing_support::RowName());

TEST(ORNXCodec, EqualTextsGiveOneObjectAndIdentityIsEquality)
{
    const ORNXCodecRef a = ORNXCodec::codecWithServerString("1/2/3");
    EXPECT_EQ(a, ORNXCodec::codecWithServerString("1/2/3"));
    EXPECT_EQ(ORNXCodec::anyCodec(), ORNXCodec::codecWithServerString("0/0/0"));
    EXPECT_TRUE(a->isEqual(ORNXCodec::codecWithServerString("1/2/3").get()));
    EXPECT_FALSE(a->isEqual(ORNXCodec::codecWithServerString("1/2/4").get()));
    EXPECT_TRUE(a->isEqual(QStringLiteral("1/2/3")));  // the text comparison (logs a FIXME line)
    EXPECT_FALSE(a->isEqual(QStringLiteral("1/2/4")));
}

TEST(ORNXCodec, InterningHoldsAcrossThreads)
{
    // Many threads asking for the same new texts at once must still get one object per text.
    constexpr int kThreads = 8;
    constexpr int kTexts = 50;
    std::vector<std::vector<ORNXCodecRef>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kTexts; ++i)
                seen[t].push_back(
                    ORNXCodec::codecWithServerString(QStringLiteral("900/%1/%2").arg(i).arg(t % 2)));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kTexts; ++i) {
        std::set<const ORNXCodec*> distinct[2];
        for (int t = 0; t < kThreads; ++t) distinct[t % 2].insert(seen[t][i].get());
        EXPECT_EQ(distinct[0].size(), 1u);
        EXPECT_EQ(distinct[1].size(), 1u);
    }
}

TEST(ORNXCodec, ArraysLeaveOutMalformedTextsAndKeepOrder)
{
    const ORNXCodecList codecs = ORNXCodec::codecsArrayWithArray({"0/0/0", "bad", "1/2/3"});
    ASSERT_EQ(codecs.size(), 2u);
    EXPECT_EQ(codecs[0], ORNXCodec::anyCodec());
    EXPECT_EQ(codecs[1], ORNXCodec::codecWithServerString("1/2/3"));
    EXPECT_EQ(ORNXCodec::codecStringsArrayWithCodecArray(codecs), QStringList({"0/0/0", "1/2/3"}));
}

TEST(ORNXCodec, ArchiveRoundTripThroughPropertyListGivesTheSameObject)
{
    const ORNXCodecRef codec = ORNXCodec::codecWithServerString("5/6/7");
    const std::optional<orv::Value> back = orv::Plist::parse(
        orv::Plist::serialize(QVariantMap{{"codec", codec->encode()}}, orv::Plist::Format::Binary));
    ASSERT_TRUE(back);
    EXPECT_EQ(ORNXCodec::decode(back->toMap().value("codec")), codec);
    EXPECT_EQ(ORNXCodec::decode(QVariant()), nullptr);
}

}  // namespace
