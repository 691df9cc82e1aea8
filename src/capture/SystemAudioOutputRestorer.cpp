#include "capture/SystemAudioOutputRestorer.h"

#include <algorithm>
#include <chrono>

#include "ORNXCommon/ORNXLog.h"
#include "capture/AudioCaptureRecovery.h"
#include "platform/Check.h"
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

void SystemAudioOutputRestorer::restoreSoon()
{
    uint64_t generation;
    {
        orv::MutexLock lock(mutex_);
        generation = ++generation_;
        owed_ = true;
        tried_ = false;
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

void SystemAudioOutputRestorer::tryRestore(uint64_t generation)
{
    ORNX_DCHECK_ON(runner_);
    bool first;
    {
        orv::MutexLock lock(mutex_);
        if (!owed_ || generation != generation_) return;
        restoring_ = true;
        first = !tried_;
    }
    // The first try goes straight to the server; a later one only once the server answers, so
    // that a server that stays away costs no line in the log per try.
    const bool answers = first || !hooks_.serverAnswers || hooks_.serverAnswers();
    const bool restored = answers && (!hooks_.restore || hooks_.restore());
    int64_t delayNs = 0;
    {
        orv::MutexLock lock(mutex_);
        restoring_ = false;
        changed_.notify_all();
        if (!owed_ || generation != generation_) return;  // a start took it over meanwhile
        tried_ = true;
        if (restored || (answers && !first)) {
            owed_ = false;
        } else {
            delayNs = retryDelayNs_;
            retryDelayNs_ = std::min(retryDelayNs_ * 2, AudioCaptureRecovery::kMaxRetryDelayNs);
        }
    }
    if (delayNs > 0) {
        if (first)
            ORNXLog(this, QStringLiteral(
                              "The original system sound output device is restored once the sound server "
                              "answers"));
        runner_.postDelayed(delayNs, [weak = weak_from_this(), generation] {
            if (auto self = weak.lock()) self->tryRestore(generation);
        });
    } else if (!restored) {
        ORNXLog(this,
                QStringLiteral("The sound server answers but keeps the system sound output: the original "
                               "device is restored at the next start"));
    }
}
