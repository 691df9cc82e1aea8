// Threads that run until their group asks them to stop: each polls stopping(). The group's end
// asks and joins them, also when a test returns early after a failed assertion. What the
// threads count lives beside the group, declared before it, so it outlives them.
#pragma once
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

class ThreadGroup {
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    ~ThreadGroup()
    {
        stop();
        for (std::thread& thread : threads_) thread.join();
    }

    template <class Body>
    void run(Body body)
    {
        threads_.emplace_back(std::move(body));
    }
    bool stopping() const { return stop_.load(); }
    // Asks the threads to stop; they are joined when the group ends.
    void stop() { stop_.store(true); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace testing_support
