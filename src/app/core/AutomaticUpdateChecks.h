// Checks the update feed by itself: once at start and then once a day while the application
// runs, in the background, and hands a newer release to `offer` (the same offer as the manual
// "Check for Updates…"). A check that fails or finds nothing newer only logs. With no feed
// configured (the default) nothing is ever checked; a feed that is switched off later stops
// the checks at the next turn. Like the manual check, it only reads the feed: nothing is
// downloaded or run.
//
// Threads: main thread. The turns follow Clock::current() (a fake clock in tests).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/UpdateFeed.h"

class AutomaticUpdateChecks {
public:
    using Answer = std::function<void(std::optional<UpdateFeed::Release>, bool failed)>;
    using Check = std::function<void(Answer)>;
    using Offer = std::function<void(const UpdateFeed::Release&)>;

    static constexpr int64_t kIntervalNs = int64_t(24) * 60 * 60 * 1'000'000'000;  // once a day

    // `check` reads the feed (UpdateFeed::check when empty).
    explicit AutomaticUpdateChecks(Offer offer, Check check = {});
    ~AutomaticUpdateChecks();
    AutomaticUpdateChecks(const AutomaticUpdateChecks&) = delete;
    AutomaticUpdateChecks& operator=(const AutomaticUpdateChecks&) = delete;

    // Checks now when a feed is configured, and schedules the daily turns. Once.
    void start();

private:
    void turn();

    Offer offer_;
    Check check_;
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
