// The guard of discovery announcements on its own, with time given by the test: which
// addresses are held back and for how long, and which lines are told or counted.
#include <gtest/gtest.h>

#include "dlna/ORNXAnnouncementGuard.h"

namespace {

using Guard = ORNXAnnouncementGuard;
using Failure = ORNXAnnouncementGuard::Failure;
constexpr int64_t kSecond = 1'000'000'000;
const QString kFlood = QStringLiteral("10.0.0.66");
const QString kTelevision = QStringLiteral("10.0.0.7");

// `count` new devices of `host` at `nowNs`; how many were admitted.
int announce(Guard& guard, const QString& host, int count, int64_t nowNs)
{
    int admitted = 0;
    for (int i = 0; i < count; ++i) admitted += guard.admit(host, nowNs);
    return admitted;
}

// The two ways into a hold: too many new devices in a second, or failures one after the
// other. Either way the host is held for the first hold, twice as long when it offends again
// right after, up to the longest; a host that stays calm that long starts over; the
// television beside it is never held.
enum class Offence { NewDevices, Failures };
class AnnouncementGuardHolds : public ::testing::TestWithParam<Offence> {
protected:
    // Puts kFlood over the limit at `nowNs`; it is held from then on.
    void offend(int64_t nowNs)
    {
        if (GetParam() == Offence::NewDevices) {
            EXPECT_EQ(announce(guard, kFlood, limits.newDevicesPerSecond + 5, nowNs),
                      limits.newDevicesPerSecond);
        } else {
            for (int i = 0; i < limits.failuresInARow; ++i) {
                ASSERT_TRUE(guard.admit(kFlood, nowNs + i));
                guard.failed(kFlood, Failure::DescriptionNotFetched, nowNs + i);
            }
        }
        ASSERT_TRUE(guard.isHeldBack(kFlood, nowNs + limits.failuresInARow));
    }
    Guard::Limits limits;
    Guard guard{limits};
};

TEST_P(AnnouncementGuardHolds, AnOffendingHostIsHeldBackLongerEachTimeAndNeverAnother)
{
    int64_t now = 10 * kSecond;
    int64_t hold = limits.firstHoldNs;
    while (hold <= 2 * limits.maxHoldNs) {
        offend(now);
        const int64_t length = std::min(hold, limits.maxHoldNs);
        EXPECT_FALSE(guard.admit(kFlood, now + length - kSecond / 2)) << "hold of " << length;
        EXPECT_EQ(announce(guard, kTelevision, 3, now + length / 2), 3) << "the television beside it";
        now += length + kSecond / 2;  // over: offends again at once
        EXPECT_FALSE(guard.isHeldBack(kFlood, now));
        EXPECT_TRUE(guard.admit(kFlood, now)) << "a good device is looked at once the hold is over";
        guard.described(kFlood);
        now += kSecond;
        hold *= 2;
    }
    // Calm for the longest hold: the next offence gets the first hold again.
    now += limits.maxHoldNs + kSecond;
    offend(now);
    EXPECT_TRUE(guard.admit(kFlood, now + limits.firstHoldNs + kSecond / 10));
}

INSTANTIATE_TEST_SUITE_P(Offences, AnnouncementGuardHolds,
                         ::testing::Values(Offence::NewDevices, Offence::Failures), [](const auto& info) {
                             return info.param == Offence::NewDevices ? "NewDevices" : "FailuresInARow";
                         });

// A television at the most a home's device does: all its new devices at once every second,
// and a failure now and then between its descriptions.
TEST(AnnouncementGuard, ATelevisionAtItsPaceIsNeverHeld)
{
    Guard::Limits limits;
    Guard guard(limits);
    for (int64_t now = 0; now < 300 * kSecond; now += kSecond) {
        ASSERT_EQ(announce(guard, kTelevision, limits.newDevicesPerSecond, now), limits.newDevicesPerSecond);
        for (int i = 0; i < limits.failuresInARow - 1; ++i)
            guard.failed(kTelevision, Failure::ServiceDescriptionUnusable, now);
        guard.described(kTelevision);
    }
    EXPECT_FALSE(guard.isHeldBack(kTelevision, 300 * kSecond));
}

// The first lines of a host are told at once, the rest counted; one batch of summaries a
// second says per host what was left out and dropped, and how long the hold lasts.
TEST(AnnouncementGuard, LinesBeyondAHostsPaceAreCountedAndToldOnceASecond)
{
    Guard::Limits limits;
    Guard guard(limits);
    int64_t now = 5 * kSecond;
    int told = 0;
    for (int i = 0; i < 10; ++i) told += guard.failed(kFlood, Failure::UnusableLocation, now);
    for (int i = 0; i < 3; ++i) told += guard.refused(kFlood, now);
    EXPECT_EQ(told, limits.toldPerHostPerSecond);
    EXPECT_TRUE(guard.failed(kTelevision, Failure::DescriptionNotFetched, now)) << "another host is told";
    announce(guard, kFlood, 40, now);  // held back now

    auto lines = guard.takeSummaries(now + 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].toStdString(),
              "announcements from 10.0.0.66 in the last 1.0 s: 24 announcements of new devices dropped "
              "(held back for 2.0 s more: more than 16 new devices in a second); lines left out: "
              "6 unusable location, 3 messages refused");
    EXPECT_FALSE(guard.pending());

    guard.refused(kFlood, now + 2);  // held: counted, but told with the next batch only
    EXPECT_TRUE(guard.takeSummaries(now + kSecond / 2).empty());
    lines = guard.takeSummaries(now + kSecond + 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("lines left out: 1 messages refused")))
        << lines[0].toStdString();
    EXPECT_TRUE(guard.takeSummaries(now + 5 * kSecond).empty()) << "nothing left out, nothing told";
}

// Hundreds of flooding hosts: a dozen lines a second are told in all, and the summaries fit in
// a few lines whose counts add up.
TEST(AnnouncementGuard, ManyFloodingHostsShareTheCeilingAndTheSummaryLines)
{
    Guard::Limits limits;
    Guard guard(limits);
    const int64_t now = kSecond;
    int told = 0;
    uint64_t refusedPerHost = 5;
    for (int host = 0; host < 300; ++host)
        for (uint64_t i = 0; i < refusedPerHost; ++i)
            told += guard.refused(QStringLiteral("10.0.%1.%2").arg(host / 200).arg(host % 200 + 1), now);
    EXPECT_EQ(told, limits.toldPerSecond);
    const auto lines = guard.takeSummaries(now + 1);
    ASSERT_EQ(lines.size(), Guard::kMaxSummaryLines);
    EXPECT_TRUE(lines.back().startsWith(QLatin1String("announcements from 293 other hosts")))
        << lines.back().toStdString();
    EXPECT_TRUE(
        lines.back().endsWith(QStringLiteral("lines left out: %1 messages refused")
                                  .arg(300 * refusedPerHost - limits.toldPerSecond - 7 * refusedPerHost)));
}

}  // namespace
