// Gives the system's sound output back to the user's once a sound capture has stopped, without
// the stop waiting for the sound server (which may hang, or be away): the restore runs on a
// runner, and one that the server did not take is made again as soon as the server answers
// (asked quietly, first soon, then at growing intervals, as the capture's recovery asks). A
// capture that starts meanwhile takes the restore over: it switches the output itself, and
// its own stop gives the user's back (AudioDriverManager keeps that output remembered until a
// restore succeeds, across the process's end too). A server that answers and still refuses
// the output ends the tries; it stays remembered for the next start.
//
// The runner is the one of the recovery's attempts to record again, so a restore comes after
// an attempt that was under way when the capture stopped, and gives back what it switched.
// Times come from Clock::current(): tests drive the tries with a fake clock and runner.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Mutex.h"

namespace orv {
class TaskRunner;
}  // namespace orv

class SystemAudioOutputRestorer : public std::enable_shared_from_this<SystemAudioOutputRestorer> {
public:
    struct Hooks {
        // Whether the sound server answers, saying nothing (it is asked again and again while
        // away); on the runner, and it may take the server's time limit.
        std::function<bool()> serverAnswers;
        // One restore (logged); true when the user's output is the default again, or none was
        // replaced. On the runner.
        std::function<bool()> restore;
    };

    // The runner must outlive every task the restorer posts.
    static std::shared_ptr<SystemAudioOutputRestorer> create(orv::TaskRunner& runner, Hooks hooks);

    // A capture stopped: the output goes back to the user's. Any thread; never waits.
    void restoreSoon();
    // A capture starts and switches the output itself: a restore not made yet is dropped, and
    // one being made is waited for, so that it cannot undo the switch. Not on the runner.
    void takeOver();
    // For the process's end: waits at most `limitMs` until an owed restore has been tried
    // once (a server that answers takes milliseconds). True when none is owed any more.
    bool waitForFirstTry(int limitMs);
    bool isOwed() const;

private:
    SystemAudioOutputRestorer(orv::TaskRunner& runner, Hooks hooks);
    void tryRestore(uint64_t generation);  // on the runner

    orv::TaskRunner& runner_;
    const Hooks hooks_;
    mutable orv::Mutex mutex_;
    std::condition_variable changed_;  // a try ended, or the restore is no longer owed
    // Each restoreSoon() and takeOver() starts a new generation: tries of an older one end.
    uint64_t generation_ ORNX_GUARDED_BY(mutex_) = 0;
    bool owed_ ORNX_GUARDED_BY(mutex_) = false;
    bool tried_ ORNX_GUARDED_BY(mutex_) = false;      // the owed restore was tried at least once
    bool restoring_ ORNX_GUARDED_BY(mutex_) = false;  // a try is at the server
    int64_t retryDelayNs_ ORNX_GUARDED_BY(mutex_) = 0;
};
