// Writing into a socket whose peer is gone raises SIGPIPE, which would end the process.
// Qt's own writes pass MSG_NOSIGNAL, but splice(2) and sendfile(2) have no such flag: while one
// of these blocks lives, SIGPIPE is blocked on the calling thread, and one that the calls caused
// (noteEpipe() after an EPIPE) is taken back before the old mask returns. A SIGPIPE that was
// pending before stays pending.
#pragma once
#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <ctime>

class ORNXSigpipeBlock {
public:
    ORNXSigpipeBlock()
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~ORNXSigpipeBlock()
    {
        if (raised_ && !wasPending_) {
            const timespec zero{};
            while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    ORNXSigpipeBlock(const ORNXSigpipeBlock&) = delete;
    ORNXSigpipeBlock& operator=(const ORNXSigpipeBlock&) = delete;
    void noteEpipe() { raised_ = true; }

private:
    sigset_t set_;
    sigset_t old_;
    bool wasPending_ = false;
    bool raised_ = false;
};
