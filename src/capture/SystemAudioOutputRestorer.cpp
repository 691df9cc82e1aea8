#include "capture/SystemAudioOutputRestorer.h"

#include <algorithm>
#include <chrono>

#include "ORNXCommon/ORNXLog.h"
#include "capture/AudioCaptureRecovery.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/TaskRunner.h"

std::shared_ptr<SystemAudioOutputRestorer> SystemAudioOutputRestorer::create(orv::TaskRunner& runner,
                                                                             Hooks hooks)
{
    return std::shared_ptr<SystemAudioOutputRestorer>(
        new SystemAudioOutputRestorer(runner, std::move(hooks)));
}

SystemAudioOutputRestorer::SystemAudioOutputRestorer(orv::TaskRunner& runner, Hooks hooks)
    : runner_(runner), hooks_(std::move(hooks))
{
}

bool SystemAudioOutputRestorer::isOwed() const
{
    orv::MutexLock lock(mutex_);
    return owed_;
}

bool SystemAudioOutputRestorer::isWaitingForOutput() const
{
    orv::MutexLock lock(mutex_);
    return owed_ && waitingForOutput_;
}

void SystemAudioOutputRestorer::restoreSoon()
{
    uint64_t generation;
    {
        orv::MutexLock lock(mutex_);
        generation = ++generation_;
        owed_ = true;
        tried_ = false;
        waitingForOutput_ = false;
        waitEnded_ = false;
        retryDelayNs_ = AudioCaptureRecovery::kFirstRetryDelayNs;
    }
    runner_.post([weak = weak_from_this(), generation] {
        if (auto self = weak.lock()) self->tryRestore(generation);
    });
}

void SystemAudioOutputRestorer::takeOver()
{
    orv::MutexLock lock(mutex_);
    ++generation_;
    owed_ = false;
    waitingForOutput_ = false;
    changed_.notify_all();
    while (restoring_) changed_.wait(lock.native());
}

bool SystemAudioOutputRestorer::waitForFirstTry(int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    orv::MutexLock lock(mutex_);
    while (owed_ && !tried_)
        if (changed_.wait_until(lock.native(), deadline) == std::cv_status::timeout) break;
    return !owed_;
}

bool SystemAudioOutputRestorer::endWaitForOutput()
{
    uint64_t generation;
    {
        orv::MutexLock lock(mutex_);
        if (!owed_ || !waitingForOutput_) return false;
        waitEnded_ = true;
        generation = generation_;
    }
    runner_.post([weak = weak_from_this(), generation] {
        if (auto self = weak.lock()) self->tryRestore(generation);
    });
    return true;
}

bool SystemAudioOutputRestorer::waitWhileOwed(int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    orv::MutexLock lock(mutex_);
    while (owed_)
        if (changed_.wait_until(lock.native(), deadline) == std::cv_status::timeout) break;
    return !owed_;
}

void SystemAudioOutputRestorer::tryRestore(uint64_t generation)
{
    ORNX_DCHECK_ON(runner_);
    bool first, waiting, overdue;
    {
        orv::MutexLock lock(mutex_);
        if (!owed_ || generation != generation_) return;
        restoring_ = true;
        first = !tried_;
        waiting = waitingForOutput_;
        overdue = waiting && (waitEnded_ || orv::nowNs() - outputMissingSinceNs_ >= kOutputWaitNs);
    }
    // The first try goes straight to the server; a later one only once the server answers, or
    // once the output it waits for is there, so that a server that stays away, or an output
    // that does not come, costs no line in the log per try.
    bool answers = true;
    bool left = false;
    Outcome outcome = Outcome::Failed;
    if (waiting) {
        if (!hooks_.outputThere || hooks_.outputThere()) {
            outcome = hooks_.restore ? hooks_.restore() : Outcome::Restored;
        } else if (overdue) {
            if (hooks_.leaveToServer) hooks_.leaveToServer();
            left = true;
        } else {
            outcome = Outcome::OutputMissing;
        }
    } else {
        answers = first || !hooks_.serverAnswers || hooks_.serverAnswers();
        if (answers) outcome = hooks_.restore ? hooks_.restore() : Outcome::Restored;
    }
    int64_t delayNs = 0;
    bool startsWaiting = false;
    {
        orv::MutexLock lock(mutex_);
        restoring_ = false;
        changed_.notify_all();
        if (!owed_ || generation != generation_) return;  // a start took it over meanwhile
        tried_ = true;
        if (outcome == Outcome::OutputMissing && !waitingForOutput_) {
            waitingForOutput_ = startsWaiting = true;
            outputMissingSinceNs_ = orv::nowNs();
        }
        if (left || outcome == Outcome::Restored || (outcome == Outcome::Failed && answers && !first)) {
            owed_ = false;
        } else {
            delayNs = retryDelayNs_;
            retryDelayNs_ = std::min(retryDelayNs_ * 2, AudioCaptureRecovery::kMaxRetryDelayNs);
        }
    }
    if (startsWaiting)
        ORNXLog(this,
                QStringLiteral("The original system sound output device is restored when it comes, "
                               "within %1 s; otherwise the sound server chooses the system sound output")
                    .arg(kOutputWaitNs / 1'000'000'000));
    if (delayNs > 0) {
        if (first && outcome == Outcome::Failed)
            ORNXLog(this, QStringLiteral(
                              "The original system sound output device is restored once the sound server "
                              "answers"));
        runner_.postDelayed(delayNs, [weak = weak_from_this(), generation] {
            if (auto self = weak.lock()) self->tryRestore(generation);
        });
    } else if (waiting && outcome == Outcome::Restored) {
        ORNXLog(this, QStringLiteral("The original system sound output device came, and is restored"));
    } else if (outcome == Outcome::Failed && !left) {
        ORNXLog(this,
                QStringLiteral("The sound server answers but keeps the system sound output: the original "
                               "device is restored at the next start"));
    }
}
