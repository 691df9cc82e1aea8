// A program that makes the faults the sanitizers report, for the check that a report of a
// process a test starts fails the test (tests/scripts/sanitizer_check_test.sh). Built only in
// sanitizer builds.
//
//   sanitizer-fault kind            prints the build's sanitizer: thread or address
//   sanitizer-fault FAULT [DELAY]   waits DELAY seconds, then makes FAULT:
//     race      two threads write one int unordered (ThreadSanitizer), then ends with _Exit(0),
//               which skips the sanitizer's status at exit
//     leak      drops the only pointer to a block and returns 0 (LeakSanitizer at exit)
//     overflow  overflows a signed int (UBSan) and returns 0
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int counter;
static void* volatile dropped;

static void* bump(void* arg)
{
    (void)arg;
    counter++;
    return NULL;
}

int main(int argc, char** argv)
{
    const char* fault = argc > 1 ? argv[1] : "";
    if (strcmp(fault, "kind") == 0) {
#if defined(__SANITIZE_THREAD__)
        puts("thread");
#else
        puts("address");
#endif
        return 0;
    }
    if (argc > 2) sleep((unsigned)atoi(argv[2]));
    if (strcmp(fault, "race") == 0) {
        pthread_t thread;
        pthread_create(&thread, NULL, bump, NULL);
        counter++;
        pthread_join(thread, NULL);
        _Exit(0);
    }
    if (strcmp(fault, "leak") == 0) {
        dropped = malloc(64);
        dropped = NULL;
        return 0;
    }
    if (strcmp(fault, "overflow") == 0) {
        volatile int big = INT_MAX;
        volatile int sum = big + 1;
        (void)sum;
        return 0;
    }
    fprintf(stderr, "usage: sanitizer-fault kind | race|leak|overflow [DELAY]\n");
    return 2;
}
