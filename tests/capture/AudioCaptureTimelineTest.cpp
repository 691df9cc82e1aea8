#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "capture/AudioCaptureTimeline.h"

namespace {

constexpr uint32_t kRate = 44'100;
constexpr uint64_t kBlock = 882;  // 20 ms, the capture's buffer size
constexpr int64_t kBlockNs = 20'000'000;
constexpr int64_t kStart = 1'000'000'000'000;  // any host time far from 0

int64_t durationNs(uint64_t frames)
{
    return int64_t(frames * 1'000'000'000ull / kRate);
}

// Places buffers and checks what every placement must keep: the line never runs backwards.
class Recorder {
public:
    AudioCaptureTimeline::Placement place(int64_t now, uint64_t frames, uint64_t queued = 0,
                                          bool measuredAfterPause = false)
    {
        const auto p = timeline_.place(now, frames, queued, measuredAfterPause);
        EXPECT_LE(p.skipFrames, frames);
        if (end_ != 0 && p.skipFrames < frames) {
            EXPECT_GE(p.startNs, end_) << "the line ran backwards";
        }
        if (p.skipFrames < frames) end_ = p.startNs + durationNs(frames - p.skipFrames);
        return p;
    }
    int64_t end() const { return end_; }

private:
    AudioCaptureTimeline timeline_{kRate};
    int64_t end_ = 0;
};

TEST(AudioCaptureTimelineTest, StaysContinuousThroughJitterAndTheBurstAfterAStall)
{
    Recorder r;
    const auto first = r.place(kStart, kBlock);
    EXPECT_EQ(first.startNs, kStart - durationNs(kBlock));
    uint64_t frames = kBlock;
    int64_t now = kStart;
    for (int i = 1; i < 50; ++i) {  // reads come up to 5 ms early or late
        now += kBlockNs + (i % 3 - 1) * 5'000'000;
        const auto p = r.place(now, kBlock);
        EXPECT_EQ(p.skipFrames, 0u);
        EXPECT_EQ(p.startNs, first.startNs + durationNs(frames)) << i;
        frames += kBlock;
    }
    // A half-second stall, then what the server kept meanwhile in one go: still on the line,
    // all of it.
    now += 500'000'000;
    const uint64_t kept = durationNs(frames) < now - first.startNs
                              ? uint64_t((now - first.startNs - durationNs(frames)) / kBlockNs)
                              : 0;
    ASSERT_GE(kept, 20u);
    for (uint64_t i = 0; i < kept; ++i) {
        const auto p = r.place(now, kBlock, (kept - 1 - i) * kBlock);
        EXPECT_EQ(p.skipFrames, 0u) << i;
        EXPECT_EQ(p.startNs, first.startNs + durationNs(frames)) << i;
        frames += kBlock;
    }
}

// The server hands over what it kept during a stall as fast as we read, but the first buffer
// read after it is all we know of at that moment: the readable size counts only what has
// reached us. Stalls of a frozen process (0.4 s, 0.25 s) and of a busy machine (0.15 s), with
// nothing or a few buffers of the backlog in our hands at the first read, read back at once or
// by a starved capture that takes a buffer every 14 ms (catching up takes it longer than the
// lag may hold, and the server keeps more meanwhile): every frame stays, on the line.
TEST(AudioCaptureTimelineTest, KeepsTheBacklogOfAStallWhoseRestArrivesLater)
{
    for (const int64_t readEveryNs : {200'000, 14'000'000}) {
        for (const int64_t stallNs : {400'000'000, 250'000'000, 150'000'000}) {
            for (const uint64_t visible : {0u, 3u}) {
                SCOPED_TRACE(testing::Message() << stallNs / 1'000'000 << " ms stall, " << visible
                                                << " buffers visible, a read every " << readEveryNs << " ns");
                Recorder r;
                int64_t now = kStart;
                const auto first = r.place(now, kBlock);
                uint64_t frames = kBlock;
                for (int i = 1; i < 20; ++i) {
                    now += kBlockNs;
                    r.place(now, kBlock);
                    frames += kBlock;
                }
                now += stallNs;
                // What the server holds: everything heard since the last frame we took.
                auto held = [&] { return uint64_t((now - first.startNs - durationNs(frames)) / kBlockNs); };
                int reads = 0;
                for (uint64_t left = held(); left > 0; left = held(), ++reads) {
                    const auto p = r.place(now, kBlock, std::min(left - 1, visible));
                    EXPECT_EQ(p.skipFrames, 0u) << reads;
                    EXPECT_EQ(p.startNs, first.startNs + durationNs(frames)) << reads;
                    frames += kBlock;
                    now += readEveryNs;  // the rest comes over the socket meanwhile
                }
                for (int i = 0; i < 50; ++i) {  // and recording goes on as before, on the line
                    now += kBlockNs;
                    const auto p = r.place(now, kBlock);
                    EXPECT_EQ(p.skipFrames, 0u) << i;
                    EXPECT_EQ(p.startNs, first.startNs + durationNs(frames)) << i;
                    frames += kBlock;
                }
            }
        }
    }
}

// Sound the server really dropped does not come: once the lag lasts, the line jumps over it
// (reads that come a little early or late do not hold it back) and later sound is stamped
// with the time it is heard.
TEST(AudioCaptureTimelineTest, JumpsForwardOverLostSound)
{
    Recorder r;
    int64_t now = kStart;
    for (int i = 0; i < 10; ++i, now += kBlockNs) r.place(now, kBlock);
    now += 500'000'000;  // half a second the server dropped
    const int64_t lagSeen = now;
    int64_t jumped = 0;
    for (int i = 0; now - lagSeen < AudioCaptureTimeline::kLagHoldNs + 2 * kBlockNs; ++i) {
        const auto p = r.place(now, kBlock);
        EXPECT_EQ(p.skipFrames, 0u);
        jumped += p.jumpNs;
        now += kBlockNs + (i % 3 - 1) * 5'000'000;
    }
    EXPECT_NEAR(double(jumped), 500'000'000.0, 10'000'000.0) << "the jump is the sound that did not come";
    for (int i = 0; i < 10; ++i, now += kBlockNs) {
        const auto p = r.place(now, kBlock);
        EXPECT_EQ(p.skipFrames, 0u);
        EXPECT_NEAR(double(p.startNs), double(now - durationNs(kBlock)), double(kBlockNs));
    }
}

struct StallCase {
    const char* name;
    int64_t lateNs;       // how long the last read before the stall was held between the
                          // server's latency and the clock reading (0: not at all)
    int64_t stallNs;      // how long the process was frozen after that read
    int64_t lostNs;       // how much of the sound meanwhile the server did not keep
    int64_t readEveryNs;  // how fast the backlog is read back
};

void PrintTo(const StallCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioCaptureTimelineStallTest : public ::testing::TestWithParam<StallCase> {};

// A slow process may read the clock well after it asked the server for the latency, so one read
// looks late just before it is frozen. Only reads after the stall may tell whether a lag lasts:
// the backlog the server kept stays on the line, every frame of it, while sound the server
// lost is jumped over once reads show the lag lasting, and later sound is stamped with the
// time it is heard. Each read sees at most three buffers of the backlog behind it.
TEST_P(AudioCaptureTimelineStallTest, OnlyReadsAfterAStallConfirmAJump)
{
    const auto& c = GetParam();
    Recorder r;
    int64_t now = kStart;
    const auto first = r.place(now, kBlock);
    uint64_t frames = kBlock;
    for (int i = 1; i < 20; ++i) {
        now += kBlockNs;
        r.place(now, kBlock);
        frames += kBlock;
    }
    now += kBlockNs;
    const auto late = r.place(now + c.lateNs, kBlock);
    EXPECT_EQ(late.startNs, first.startNs + durationNs(frames)) << "one late read moved the line";
    frames += kBlock;
    now += c.lateNs + c.stallNs;
    // What the server holds: everything heard since the last frame we took, but what it lost.
    auto held = [&] {
        const int64_t kept = now - first.startNs - durationNs(frames) - c.lostNs;
        return kept > 0 ? uint64_t(kept / kBlockNs) : 0;
    };
    int64_t jumped = 0;
    for (uint64_t left = held(); left > 0; left = held()) {
        const auto p = r.place(now, kBlock, std::min<uint64_t>(left - 1, 3));
        EXPECT_EQ(p.skipFrames, 0u);
        if (c.lostNs == 0) {
            EXPECT_EQ(p.startNs, first.startNs + durationNs(frames));
        }
        jumped += p.jumpNs;
        frames += kBlock;
        now += c.readEveryNs;
    }
    const int64_t caughtUp = now;
    for (; now - caughtUp < AudioCaptureTimeline::kLagHoldNs + 3 * kBlockNs; now += kBlockNs) {
        const auto p = r.place(now, kBlock);
        EXPECT_EQ(p.skipFrames, 0u);
        if (c.lostNs == 0) {
            EXPECT_EQ(p.startNs, first.startNs + durationNs(frames));
        }
        jumped += p.jumpNs;
        frames += kBlock;
    }
    EXPECT_NEAR(double(jumped), double(c.lostNs), double(kBlockNs))
        << "the jump is the sound that did not come";
    const auto p = r.place(now, kBlock);
    EXPECT_NEAR(double(p.startNs), double(now - durationNs(kBlock)), double(kBlockNs));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioCaptureTimelineStallTest,
    ::testing::Values(
        StallCase{"LateReadThenAStallThenTheBacklog", 150'000'000, 400'000'000, 0, 200'000},
        StallCase{"LateReadThenAShortStallThenTheBacklog", 150'000'000, 250'000'000, 0, 200'000},
        StallCase{"LateReadThenAStallThenAStarvedCatchUp", 150'000'000, 150'000'000, 0, 14'000'000},
        StallCase{"LostDuringAStall", 0, 400'000'000, 300'000'000, 200'000},
        StallCase{"LostDuringAStallAfterALateRead", 150'000'000, 400'000'000, 300'000'000, 200'000},
        StallCase{"LostDuringAStallThenAStarvedCatchUp", 0, 400'000'000, 300'000'000, 14'000'000}),
    [](const auto& info) { return std::string(info.param.name); });

struct ServerStallCase {
    const char* name;
    int64_t stallNs;  // how long the sound server stood still while we went on
    int64_t keptNs;   // how much of that it hands over when it goes on, at once
};

void PrintTo(const ServerStallCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioCaptureTimelineServerStallTest : public ::testing::TestWithParam<ServerStallCase> {};

// The sound server stands still while we go on, and hands over what it kept at once when it
// goes on (PulseAudio: all of it; PipeWire: a little or nothing), then sound as it renders it;
// the capture asks it after the pause how much it holds. Everything it hands over is placed at
// its own time: the line meets the clock with the first buffer, in one jump over what the server
// did not keep, and runs on from there without another.
TEST_P(AudioCaptureTimelineServerStallTest, PlacesWhatComesAfterTheStallAtItsOwnTime)
{
    const auto& c = GetParam();
    Recorder r;
    int64_t now = kStart;
    for (int i = 0; i < 20; ++i, now += kBlockNs) r.place(now, kBlock);
    now += c.stallNs;
    const uint64_t kept = uint64_t(c.keptNs / kBlockNs);
    int64_t jumped = 0;
    // The kept sound, then the block rendered now, read back at once.
    for (uint64_t i = 0; i < kept + 1; ++i) {
        const uint64_t behind = kept - i;
        const auto p = r.place(now, kBlock, behind * kBlock, i == 0);
        EXPECT_EQ(p.skipFrames, 0u) << i;
        EXPECT_NEAR(double(p.startNs), double(now - durationNs((behind + 1) * kBlock)), 1'000.0) << i;
        jumped += p.jumpNs;
    }
    EXPECT_NEAR(double(jumped), double(c.stallNs - durationNs(kept * kBlock)), 1'000.0)
        << "one jump over what the server did not keep";
    EXPECT_NEAR(double(r.end()), double(now), 1'000'000.0) << "the line meets the clock";
    for (int i = 0; i < 100; ++i) {  // two seconds as the server renders, 5 ms early or late
        now += kBlockNs + (i % 3 - 1) * 5'000'000;
        const auto p = r.place(now, kBlock);
        EXPECT_EQ(p.skipFrames, 0u) << i;
        EXPECT_EQ(p.jumpNs, 0) << i;
        EXPECT_NEAR(double(p.startNs), double(now - durationNs(kBlock)),
                    double(AudioCaptureTimeline::kResyncNs))
            << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioCaptureTimelineServerStallTest,
    ::testing::Values(ServerStallCase{"KeepsALittleOfAThreeSecondStall", 3'000'000'000, 750'000'000},
                      ServerStallCase{"KeepsNothingOfAThreeSecondStall", 3'000'000'000, 0},
                      ServerStallCase{"KeepsNothingOfAShortStall", 200'000'000, 0},
                      ServerStallCase{"KeepsAllOfAThreeSecondStall", 3'000'000'000, 3'000'000'000}),
    [](const auto& info) { return std::string(info.param.name); });

struct AheadCase {
    const char* name;
    uint64_t firstFrames;  // handed over at the start, at once
    uint64_t extraFrames;  // handed over 5 s in, beyond the time that passed
};

void PrintTo(const AheadCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioCaptureTimelineAheadTest : public ::testing::TestWithParam<AheadCase> {};

// A monitor may hand over more sound than time passed: an idle sink's block rendered ahead at
// the start, or sound again after the sink rewound for a new stream. Sound that starts later
// (a video 15 s into the session) must still be stamped with the time it is heard, not
// seconds later, or it reaches the stream that much late.
TEST_P(AudioCaptureTimelineAheadTest, NeverRunsAheadOfTheClock)
{
    const auto& c = GetParam();
    Recorder r;
    int64_t now = kStart;
    r.place(now, kBlock);
    for (uint64_t left = c.firstFrames; left > 0;) {  // 1 s pieces, 10 ms apart
        const uint64_t piece = std::min<uint64_t>(left, kRate);
        now += 10'000'000;
        r.place(now, piece);
        left -= piece;
    }
    for (int i = 0; i < 250; ++i) {  // 5 s of steady recording
        now += kBlockNs;
        r.place(now, kBlock);
    }
    if (c.extraFrames) r.place(now, c.extraFrames);
    int64_t mostAhead = 0;
    for (int i = 0; i < 500; ++i) {  // 10 s more
        now += kBlockNs;
        r.place(now, kBlock);
        mostAhead = std::max(mostAhead, r.end() - now);
    }
    EXPECT_LE(mostAhead, AudioCaptureTimeline::kResyncNs);
    // The sound that starts now.
    now += kBlockNs;
    const auto late = r.place(now, kBlock);
    ASSERT_LT(late.skipFrames, kBlock);
    EXPECT_NEAR(double(late.startNs), double(now - durationNs(kBlock)),
                double(AudioCaptureTimeline::kResyncNs));
}

INSTANTIATE_TEST_SUITE_P(Table, AudioCaptureTimelineAheadTest,
                         ::testing::Values(AheadCase{"IdleBlockAtTheStart", 3 * kRate, 0},
                                           AheadCase{"RewindForANewStream", 0, kRate / 5},
                                           AheadCase{"Both", 2 * kRate, kRate / 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
