// CPU seconds (user + system) this process has used so far, for the benchmarks' reports, and
// a loop that makes pictures at 30 per second and measures them.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <thread>

namespace bench {

inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct PacedRun {
    int made = 0;        // calls of `makeOne` that succeeded
    double cpuMs = 0;    // process CPU per call
    double busyMs = 0;   // wall time inside `makeOne` per call
    double fps = 0;      // calls per second of wall time
};

// Calls `makeOne` `frames` times, one call every 1/30 s, as a capture clock would.
template <typename MakeOne>
PacedRun pacedAt30fps(int frames, MakeOne makeOne)
{
    const auto period = std::chrono::nanoseconds(1'000'000'000 / 30);
    auto next = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    double busy = 0;
    PacedRun run;
    for (int i = 0; i < frames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (makeOne()) ++run.made;
        busy += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        next += period;
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    run.cpuMs = (processCpuSeconds() - cpuStart) * 1000 / frames;
    run.busyMs = busy / frames;
    run.fps = frames / wall;
    return run;
}

}  // namespace bench
