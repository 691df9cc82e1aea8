// Hand-offs to the Qt main thread (the thread that created the QCoreApplication).
#pragma once
#include <cstdint>
#include <functional>

namespace MainThread {
bool isMainThread();
// Runs `work` on the main thread's event loop later, never inside this call.
void post(std::function<void()> work);
// Runs `work` on the main thread and waits for it; runs inline when called on the main thread.
void performAndWait(const std::function<void()>& work);
// Runs `work` on the main thread once `delayNs` of Clock::current() time has passed (a real
// timer with the system clock; FakeClock::advance() with a fake one).
void after(int64_t delayNs, std::function<void()> work);
}  // namespace MainThread
