// The automatic update checks on a fake clock: at start and then daily with a feed, never
// without one, and an offer only for a newer release.
#include <gtest/gtest.h>

#include "app/core/AutomaticUpdateChecks.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "support/RunLoop.h"

namespace {

class AutomaticUpdateChecksTest : public testing::Test {
protected:
    void TearDown() override { setFeed(QString()); }
    static void setFeed(const QString& url)
    {
        orv::Settings::standard().setValue(QString::fromLatin1(UpdateFeed::kFeedURLSetting), url);
    }
    void advanceHours(int hours)
    {
        clock.advance(int64_t(hours) * 60 * 60 * 1'000'000'000);
        testing_support::runMainThreadUntilIdle();
    }
    AutomaticUpdateChecks make()
    {
        return AutomaticUpdateChecks([this](const UpdateFeed::Release& r) { offered.push_back(r.version); },
                                     [this](AutomaticUpdateChecks::Answer answer) {
                                         ++checks;
                                         pending = std::move(answer);
                                     });
    }

    orv::FakeClock clock;
    orv::ScopedClock installed{clock};
    int checks = 0;
    AutomaticUpdateChecks::Answer pending;
    std::vector<QString> offered;
};

TEST_F(AutomaticUpdateChecksTest, WithoutAFeedNothingIsEverChecked)
{
    auto updates = make();
    updates.start();
    advanceHours(24 * 3);
    EXPECT_EQ(checks, 0);
}

TEST_F(AutomaticUpdateChecksTest, AFeedIsCheckedAtStartThenDailyAndANewerReleaseOffered)
{
    setFeed(QStringLiteral("https://updates.example/appcast.xml"));
    auto updates = make();
    updates.start();
    EXPECT_EQ(checks, 1) << "at start";
    pending(UpdateFeed::Release{QStringLiteral("9.1"), QUrl(QStringLiteral("https://orvant.example/9.1"))},
            false);
    EXPECT_EQ(offered, std::vector<QString>{QStringLiteral("9.1")});

    advanceHours(23);
    EXPECT_EQ(checks, 1);
    advanceHours(1);
    EXPECT_EQ(checks, 2) << "a day later";
    pending(std::nullopt, false);  // nothing newer
    advanceHours(24);
    EXPECT_EQ(checks, 3);
    pending(std::nullopt, true);  // the feed could not be read: no alert for a check nobody asked for
    EXPECT_EQ(offered.size(), 1u);

    // The feed is switched off: the checks stop.
    setFeed(QString());
    advanceHours(24 * 2);
    EXPECT_EQ(checks, 3);
}

TEST_F(AutomaticUpdateChecksTest, AnAnswerAfterTheChecksAreGoneIsDropped)
{
    setFeed(QStringLiteral("https://updates.example/appcast.xml"));
    {
        auto updates = make();
        updates.start();
    }
    pending(UpdateFeed::Release{QStringLiteral("9.1"), QUrl(QStringLiteral("https://orvant.example/9.1"))},
            false);
    EXPECT_TRUE(offered.empty());
    advanceHours(48);
    EXPECT_EQ(checks, 1);
}

}  // namespace
