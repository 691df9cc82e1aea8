#include "ExitWithoutTeardown.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_LEAK_CHECK_AT_EXIT 1
#elif defined(__SANITIZE_THREAD__)
#define ORV_THREAD_STATUS_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_LEAK_CHECK_AT_EXIT 1
#elif __has_feature(thread_sanitizer)
#define ORV_THREAD_STATUS_AT_EXIT 1
#endif
#endif

#if defined(ORV_LEAK_CHECK_AT_EXIT)
#include <sanitizer/lsan_interface.h>
#endif

#if defined(ORV_THREAD_STATUS_AT_EXIT)
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {
constexpr int kThreadSanitizerStatus = 66;  // ThreadSanitizer's exitcode unless set otherwise
std::atomic<bool> reported{false};
}  // namespace

// The sanitizer runtime calls this after each report it makes, in place of printing the report's
// summary line, which is printed here as the runtime does by default (to standard error; with
// a log_path the rest of the report is in that file).
extern "C" __attribute__((no_sanitize_thread)) void __sanitizer_report_error_summary(const char* summary)
{
    reported.store(true, std::memory_order_relaxed);
    iovec line[] = {{const_cast<char*>(summary), std::strlen(summary)}, {const_cast<char*>("\n"), 1}};
    [[maybe_unused]] const ssize_t written = ::writev(STDERR_FILENO, line, 2);
}
#endif

void exitWithoutTeardown(int status)
{
#if defined(ORV_LEAK_CHECK_AT_EXIT)
    __lsan_do_leak_check();
#endif
#if defined(ORV_THREAD_STATUS_AT_EXIT)
    if (reported.load(std::memory_order_relaxed)) status = kThreadSanitizerStatus;
#endif
    std::_Exit(status);
}
