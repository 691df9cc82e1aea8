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
    enum class Outcome {
        Restored,       // the user's output is the default again, or none was replaced
        Failed,         // the server did not answer, or refused
        OutputMissing,  // the server answers, and the user's output is not among its outputs
    };
    struct Hooks {
        // Whether the sound server answers, saying nothing (it is asked again and again while
        // away); on the runner, and it may take the server's time limit.
        std::function<bool()> serverAnswers;
        // One restore (logged). On the runner.
        std::function<Outcome()> restore;
        // Whether the server answers and has the user's output, saying nothing (asked again
        // and again while it is missing). On the runner.
        std::function<bool()> outputThere;
        // The user's output did not come: the server's own choice of the other outputs takes
        // the system's output from the virtual device (logged). On the runner.
        std::function<void()> leaveToServer;
    };

    // How long a missing output of the user's is waited for after the server first answered
    // without it: a session manager brings the devices it finds up within seconds of the
    // server, while every second of the wait leaves the user's sound on the virtual device
    // when the output is gone for good.
    static constexpr int64_t kOutputWaitNs = 20'000'000'000;

    // The runner must outlive every task the restorer posts.
    static std::shared_ptr<SystemAudioOutputRestorer> create(orv::TaskRunner& runner, Hooks hooks);

    // A capture stopped: the output goes back to the user's. Any thread; never waits.
    void restoreSoon();
    // A capture starts and switches the output itself: a restore not made yet is dropped, and
    // one being made is waited for, so that it cannot undo the switch. On the runner (between
    // its tasks) none is being made.
    void takeOver();
    // For the process's end: waits at most `limitMs` until an owed restore has been tried
    // once (a server that answers takes milliseconds). True when none is owed any more.
    bool waitForFirstTry(int limitMs);
    // For the process's end: when the restore owed waits for the user's output, it waits no
    // longer: a try follows at once, which gives the output back when it came, and otherwise
    // leaves the system's output to the server. False when the restore waits for no output.
    // Never waits; waitWhileOwed() waits for the try.
    bool endWaitForOutput();
    // Waits at most `limitMs` until no restore is owed any more; true when none is.
    bool waitWhileOwed(int limitMs);
    bool isOwed() const;
    // Whether the owed restore waits for the user's output to come.
    bool isWaitingForOutput() const;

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
    bool waitingForOutput_ ORNX_GUARDED_BY(mutex_) = false;  // the server answered without it
    int64_t outputMissingSinceNs_ ORNX_GUARDED_BY(mutex_) = 0;
    bool waitEnded_ ORNX_GUARDED_BY(mutex_) = false;  // endWaitForOutput() was called
};
