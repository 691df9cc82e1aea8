// std::mutex with clang's capability annotations (libstdc++'s own mutex carries none), and
// the scoped lock that goes with it. Use it for every lock that guards shared state.
#pragma once
#include <condition_variable>
#include <mutex>

#include "platform/ThreadAnnotations.h"

namespace orv {

class ORNX_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ORNX_ACQUIRE() { m_.lock(); }
    void unlock() ORNX_RELEASE() { m_.unlock(); }
    bool try_lock() ORNX_TRY_ACQUIRE(true) { return m_.try_lock(); }
    // For std::condition_variable: wait(lock.native(), ...) while holding this mutex.
    std::mutex& native() { return m_; }

private:
    std::mutex m_;
};

class ORNX_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ORNX_ACQUIRE(mutex) : lock_(mutex.native()) {}
    ~MutexLock() ORNX_RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // For condition variables: the lock is held again when a wait returns.
    std::unique_lock<std::mutex>& native() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace orv
