// Hand-offs to the Qt main thread (the thread that created the QCoreApplication).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace orv {

class Completion;
class TaskRunner;

namespace MainThread {
bool isMainThread();
// Runs `work` on the main thread's event loop later, never inside this call.
void post(std::function<void()> work);
// Runs `work` on the main thread and waits for it; runs inline when called on the main thread.
void performAndWait(const std::function<void()>& work);
// Waits for `completion`. On the main thread it carries out the performAndWait() requests of
// other threads meanwhile, so a thread the main thread waits for may wait for the main thread
// in turn (FakeClock::advance() waits so for due work of serial queues).
void waitServingRequests(const Completion& completion);
// Runs `work` on the main thread once `delayNs` of Clock::current() time has passed (a real
// timer with the system clock; FakeClock::advance() with a fake one).
void after(int64_t delayNs, std::function<void()> work);
// The main thread as a task runner (post, after, isMainThread).
orv::TaskRunner& runner();
// Tasks posted to the main thread that have not run yet (tests wait for none to be left).
size_t pendingTaskCount();
}  // namespace MainThread

}  // namespace orv
