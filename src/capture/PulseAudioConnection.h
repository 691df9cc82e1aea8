// One connection to the sound server (PulseAudio, or PipeWire through pipewire-pulse) on its
// own threaded main loop. The base of the control calls and of the monitor capture: connects
// with a time limit and runs operations with a time limit, so no caller waits for ever on a
// server that hangs. The server is the one libpulse finds ($PULSE_SERVER, else the user's).
#pragma once
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

class PulseAudioConnection {
public:
    // None when no server answers within `timeoutMs` (logged unless `logFailure` is false: a
    // caller that asks again and again while the server is away). `threadName` names the
    // loop's thread.
    static std::unique_ptr<PulseAudioConnection> open(const QString& clientName, const QString& threadName,
                                                      int timeoutMs = kDefaultTimeoutMs,
                                                      bool logFailure = true);
    ~PulseAudioConnection();
    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* mainloop() const { return mainloop_; }

    // Runs `start` (which issues one operation whose callbacks fill the caller's result) with
    // the loop locked, then waits until the operation is done or `timeoutMs` passed. False
    // when the operation could not be issued or did not finish in time (then cancelled).
    bool run(const std::function<pa_operation*(pa_context*)>& start, int timeoutMs = kDefaultTimeoutMs);

    // The connection ended by itself (the server went away, or closed it): `handler` is called
    // once, on the loop's thread with the loop locked, with the server's word for the reason.
    // A connection that already ended calls it at once, on the calling thread. The handler
    // must not wait for anything of this connection; it is never called once the connection
    // is being destroyed.
    using LostHandler = std::function<void(const QString& reason)>;
    void setLostHandler(LostHandler handler);

    // A server answers in milliseconds; one that takes seconds is hung or gone.
    static constexpr int kDefaultTimeoutMs = 3000;

    // Whether the calling thread's last open() failed because nothing listens where the
    // server would be (no socket there, or the connection refused at once): no server runs
    // there now. A server that is restarting refuses for a moment too; one that is stopped or
    // hung takes the connection and answers nothing, or once its queue of waiting connections
    // is full takes none, which is no refusal either.
    static bool lastOpenWasRefused();

    // For the process's end, which waits for no server: from now on every connection and
    // operation fails at once, and those still waiting give up within a poll. Any thread.
    // Returns what was still waiting for the server's answer, for the end's log line ("no
    // call was at it", or each wait with its thread and how long it had waited).
    static QString abandonWaits();

    // A wait of the calling thread for the server's answer (a connection's acceptance, an
    // operation, a recording's start), from its construction to its end. The process's end
    // names those it gives up, and one that runs out its time limit says so in the log with
    // its thread, so a log tells whether the end waited for a server that hangs.
    class Wait {
    public:
        Wait(const char* what, int limitMs);
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;
        // Whether the wait should end now without an answer: its time limit has passed (said
        // in the log as the wait ends), or the process's end gave the server up.
        bool over();

        struct Entry;  // what the end's log line says of a wait under way

    private:
        std::unique_ptr<Entry> entry_;
        const std::chrono::steady_clock::time_point deadline_;
        bool ranOut_ = false;
    };

private:
    PulseAudioConnection() = default;
    static void onContextState(pa_context* context, void* userdata);
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    LostHandler lostHandler_;  // under the loop's lock
};

// The loop lock held for a scope (pa_threaded_mainloop_lock / unlock).
class PulseAudioLock {
public:
    explicit PulseAudioLock(pa_threaded_mainloop* loop);
    ~PulseAudioLock();
    PulseAudioLock(const PulseAudioLock&) = delete;
    PulseAudioLock& operator=(const PulseAudioLock&) = delete;

    // Whether the calling thread holds `loop`'s lock: through a PulseAudioLock, or as the
    // loop's own thread, which runs every callback locked. For checks of code that calls
    // into libpulse.
    static bool isHeld(pa_threaded_mainloop* loop);

private:
    pa_threaded_mainloop* loop_;
};
