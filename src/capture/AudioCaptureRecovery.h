// Brings the capture of a session's sound back after the sound server went away (restarted,
// crashed, or the recording was ended under us). The loss is reported once per capture from
// any thread (the capture's own loop thread); the recovery then, on its runner:
//   1. says so in the log and has the stream go on with silence (soundLost),
//   2. tries to capture again (reconnect), first soon, then at growing intervals up to
//      kMaxRetryDelayNs, for as long as the session lasts, and says so when it succeeded.
// Nothing waits for it: the attempts run on the runner, their times come from Clock::current()
// (check() compares the clock with the next attempt's time; a delayed task calls it), so
// tests drive the retries with a fake clock and a fake runner.
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Mutex.h"

namespace orv {
class TaskRunner;
}  // namespace orv

class AudioCaptureRecovery : public std::enable_shared_from_this<AudioCaptureRecovery> {
public:
    // Each hook gets the recovery that calls it (its owner may have moved on to another).
    struct Hooks {
        // The capture is gone: the stream carries silence until it is back. On the runner.
        std::function<void(AudioCaptureRecovery&)> soundLost;
        // One attempt to capture again; true when the capture runs again (or there is nothing
        // left to bring back). On the runner; it may take a while (a server that hangs).
        std::function<bool(AudioCaptureRecovery&)> reconnect;
    };

    // The runner must outlive every task the recovery posts (a queue of the process, or the
    // test's fake runner).
    static std::shared_ptr<AudioCaptureRecovery> create(orv::TaskRunner& runner, Hooks hooks);

    // The capture ended by itself, with the reason (the sound server's words). Any thread.
    // A loss while the recovery is already under way is the same loss.
    void captureLost(const QString& reason);
    // The capture could not start (the sound server did not answer its start): brought in as
    // a lost one is, and logged as what it is. Any thread.
    void captureNotStarted(const QString& reason);
    // The session's sound capture stops: no attempt starts after this, and an attempt that
    // runs meanwhile finds isStopped() (the reconnect hook checks it under its own lock).
    void stop();
    bool isStopped() const { return stopped_.load(); }
    // Lost and not yet back.
    bool isRecovering() const;
    // Attempts made since the last loss.
    uint32_t attempts() const;

    // A restarted server answers within a second or so; the first attempts come soon so the
    // sound is back soon after it. A server that stays away is asked less often, so that a
    // long outage costs nothing noticeable, but never less often than this: the sound must
    // return within a couple of seconds of the server.
    static constexpr int64_t kFirstRetryDelayNs = 250'000'000;
    static constexpr int64_t kMaxRetryDelayNs = 2'000'000'000;

private:
    AudioCaptureRecovery(orv::TaskRunner& runner, Hooks hooks);
    void begin(const QString& reason, bool started);  // on the runner
    void check();                                     // on the runner: an attempt when its time has come
    void scheduleCheckAt(int64_t dueNs);

    orv::TaskRunner& runner_;
    const Hooks hooks_;
    std::atomic<bool> stopped_{false};
    mutable orv::Mutex mutex_;
    bool recovering_ ORNX_GUARDED_BY(mutex_) = false;
    int64_t lostAtNs_ ORNX_GUARDED_BY(mutex_) = 0;
    int64_t nextAttemptNs_ ORNX_GUARDED_BY(mutex_) = 0;
    int64_t retryDelayNs_ ORNX_GUARDED_BY(mutex_) = kFirstRetryDelayNs;
    uint32_t attempts_ ORNX_GUARDED_BY(mutex_) = 0;
    bool captureStarted_ ORNX_GUARDED_BY(mutex_) = true;  // the capture being recovered ever ran
};
