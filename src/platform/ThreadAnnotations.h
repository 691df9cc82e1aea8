// Clang's thread-safety attributes under short names. GCC ignores them; the clang build
// (-Wthread-safety, see README) checks that guarded state is touched only under its lock.
#pragma once

#if defined(__clang__)
#define ORNX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORNX_THREAD_ANNOTATION(x)
#endif

#define ORNX_CAPABILITY(name) ORNX_THREAD_ANNOTATION(capability(name))
#define ORNX_SCOPED_CAPABILITY ORNX_THREAD_ANNOTATION(scoped_lockable)
#define ORNX_GUARDED_BY(x) ORNX_THREAD_ANNOTATION(guarded_by(x))
#define ORNX_PT_GUARDED_BY(x) ORNX_THREAD_ANNOTATION(pt_guarded_by(x))
#define ORNX_REQUIRES(...) ORNX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ORNX_ACQUIRE(...) ORNX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ORNX_RELEASE(...) ORNX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ORNX_TRY_ACQUIRE(...) ORNX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ORNX_EXCLUDES(...) ORNX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ORNX_RETURN_CAPABILITY(x) ORNX_THREAD_ANNOTATION(lock_returned(x))
#define ORNX_NO_THREAD_SAFETY_ANALYSIS ORNX_THREAD_ANNOTATION(no_thread_safety_analysis)
