#include "capture/AudioCaptureRecovery.h"

#include <algorithm>
#include <utility>

#include "ORNXCommon/ORNXLog.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/TaskRunner.h"

std::shared_ptr<AudioCaptureRecovery> AudioCaptureRecovery::create(orv::TaskRunner& runner, Hooks hooks)
{
    return std::shared_ptr<AudioCaptureRecovery>(new AudioCaptureRecovery(runner, std::move(hooks)));
}

AudioCaptureRecovery::AudioCaptureRecovery(orv::TaskRunner& runner, Hooks hooks)
    : runner_(runner), hooks_(std::move(hooks))
{
}

bool AudioCaptureRecovery::isRecovering() const
{
    orv::MutexLock lock(mutex_);
    return recovering_;
}

uint32_t AudioCaptureRecovery::attempts() const
{
    orv::MutexLock lock(mutex_);
    return attempts_;
}

void AudioCaptureRecovery::captureLost(const QString& reason)
{
    if (stopped_.load()) return;
    runner_.post([weak = weak_from_this(), reason] {
        if (auto self = weak.lock()) self->begin(reason, true);
    });
}

void AudioCaptureRecovery::captureNotStarted(const QString& reason)
{
    if (stopped_.load()) return;
    runner_.post([weak = weak_from_this(), reason] {
        if (auto self = weak.lock()) self->begin(reason, false);
    });
}

void AudioCaptureRecovery::stop()
{
    stopped_.store(true);
}

void AudioCaptureRecovery::begin(const QString& reason, bool started)
{
    ORNX_DCHECK_ON(runner_);
    if (stopped_.load()) return;
    int64_t due = 0;
    {
        orv::MutexLock lock(mutex_);
        if (recovering_) return;
        recovering_ = true;
        captureStarted_ = started;
        lostAtNs_ = orv::nowNs();
        attempts_ = 0;
        retryDelayNs_ = kFirstRetryDelayNs;
        nextAttemptNs_ = lostAtNs_ + retryDelayNs_;
        due = nextAttemptNs_;
    }
    if (started)
        ORNXLog(this, QStringLiteral("WARNING: Audio capture lost: %1. The stream carries silence until the "
                                     "sound is captured again.")
                          .arg(reason));
    else
        ORNXLog(this, QStringLiteral("WARNING: Audio capture did not start: %1. The stream carries silence "
                                     "until the sound is captured.")
                          .arg(reason));
    if (hooks_.soundLost) hooks_.soundLost(*this);
    scheduleCheckAt(due);
}

void AudioCaptureRecovery::scheduleCheckAt(int64_t dueNs)
{
    runner_.postDelayed(std::max<int64_t>(0, dueNs - orv::nowNs()), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->check();
    });
}

void AudioCaptureRecovery::check()
{
    ORNX_DCHECK_ON(runner_);
    if (stopped_.load()) return;
    int64_t early = 0;
    {
        orv::MutexLock lock(mutex_);
        if (!recovering_) return;
        // A check that comes early (a timer that fired before its time) waits for the rest.
        if (orv::nowNs() < nextAttemptNs_)
            early = nextAttemptNs_;
        else
            ++attempts_;
    }
    if (early != 0) {
        scheduleCheckAt(early);
        return;
    }
    const bool back = hooks_.reconnect ? hooks_.reconnect(*this) : true;
    if (stopped_.load()) return;
    int64_t due = 0;
    int64_t lostForNs = 0;
    uint32_t attempts = 0;
    bool started = true;
    {
        orv::MutexLock lock(mutex_);
        const int64_t now = orv::nowNs();
        if (back) {
            recovering_ = false;
            lostForNs = now - lostAtNs_;
            attempts = attempts_;
            started = std::exchange(captureStarted_, true);
        } else {
            retryDelayNs_ = std::min(retryDelayNs_ * 2, kMaxRetryDelayNs);
            nextAttemptNs_ = now + retryDelayNs_;
            due = nextAttemptNs_;
        }
    }
    if (!back) {
        scheduleCheckAt(due);
        return;
    }
    ORNXLog(this, QStringLiteral("Audio capture %1 after %2 s (%3 attempts)")
                      .arg(started ? QStringLiteral("resumed") : QStringLiteral("started"))
                      .arg(double(lostForNs) / 1e9, 0, 'f', 1)
                      .arg(attempts));
}
