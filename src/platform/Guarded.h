// A group of fields that crosses threads, held under one lock.
//
//   struct State { QString host; int port = 0; };
//   orv::Guarded<State> state_;
//   QString h = state_.snapshot().host;             // a consistent copy of the group
//   state_.with([&](State& s) { s.port = 80; });    // changed under the lock
//   state_.put(&State::port, 80);                   // one member set under the lock
//
// Keep callbacks short and never call out of the object (signals, delegates, other locks)
// from inside with(): copy what is needed and act after.
#pragma once
#include <type_traits>
#include <utility>

#include "platform/Mutex.h"

namespace orv {

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T initial) : value_(std::move(initial)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // A copy taken under the lock. Implicitly shared Qt members are detached here, so the
    // copy never shares storage that a writer may change in place afterwards.
    T snapshot() const
    {
        MutexLock lock(mutex_);
        T copy = value_;
        return copy;
    }

    // Reads one part under the lock: state_.read([](const State& s) { return s.port; }).
    template <class F>
    auto read(F&& f) const -> decltype(f(std::declval<const T&>()))
    {
        MutexLock lock(mutex_);
        return f(value_);
    }

    // Changes the group under the lock; returns what `f` returns.
    template <class F>
    auto with(F&& f) -> decltype(f(std::declval<T&>()))
    {
        MutexLock lock(mutex_);
        return f(value_);
    }

    void set(T value)
    {
        {
            MutexLock lock(mutex_);
            std::swap(value_, value);
        }
        // `value` now holds the old state and is destroyed outside the lock.
    }

    // Sets one member to exactly `v` (a null text stays distinct from an empty one).
    template <class M, class V>
    void put(M T::*member, V&& v)
    {
        MutexLock lock(mutex_);
        value_.*member = std::forward<V>(v);
    }

    // Sets one member and tells whether it changed (for change signals sent after the lock).
    template <class M, class V>
    bool assign(M T::*member, V&& v)
    {
        MutexLock lock(mutex_);
        if (value_.*member == v) return false;
        value_.*member = std::forward<V>(v);
        return true;
    }

    template <class M>
    M get(M T::*member) const
    {
        MutexLock lock(mutex_);
        return value_.*member;
    }

private:
    mutable Mutex mutex_;
    T value_ ORNX_GUARDED_BY(mutex_);
};

}  // namespace orv
