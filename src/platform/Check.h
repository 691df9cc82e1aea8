// Checks of the program's own invariants (never of outside input: that is refused with a
// log line and an error value).
//
// ORNX_CHECK holds in every build: a broken invariant would corrupt a stream or memory, so
// the process logs the failed condition and aborts.
// ORNX_DCHECK and ORNX_DCHECK_ON are on in debug and test builds (ORVANTIDE_DCHECK) and cost
// nothing in release builds. ORNX_DCHECK_ON(runner) says that this code runs on `runner`:
// anything with isCurrent() (a TaskRunner, a SerialQueue). ORNX_DCHECK_ON_MAIN() says the main
// thread.
#pragma once

namespace orv {
[[noreturn]] void checkFailed(const char* file, int line, const char* condition);
bool onMainThreadForCheck();
}  // namespace orv

#define ORNX_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::orv::checkFailed(__FILE__, __LINE__, #condition))

#if defined(ORVANTIDE_DCHECK) || !defined(NDEBUG)
#define ORNX_DCHECK_IS_ON 1
#define ORNX_DCHECK(condition) ORNX_CHECK(condition)
#define ORNX_DCHECK_ON(runner) \
    (((runner).isCurrent()) ? static_cast<void>(0) \
                            : ::orv::checkFailed(__FILE__, __LINE__, "running on " #runner))
#define ORNX_DCHECK_ON_MAIN() \
    (::orv::onMainThreadForCheck() ? static_cast<void>(0) \
                                   : ::orv::checkFailed(__FILE__, __LINE__, "running on the main thread"))
#else
#define ORNX_DCHECK_IS_ON 0
#define ORNX_DCHECK(condition) static_cast<void>(sizeof(!(condition)))
#define ORNX_DCHECK_ON(runner) static_cast<void>(sizeof(&(runner)))
#define ORNX_DCHECK_ON_MAIN() static_cast<void>(0)
#endif
