#include "app/core/ConnectionDeniedNotice.h"

#include <atomic>

namespace {
std::atomic<bool> shown{false};
}

bool ConnectionDeniedNotice::claim()
{
    return !shown.exchange(true);
}

void ConnectionDeniedNotice::rearm()
{
    shown.store(false);
}

void ConnectionDeniedNotice::resetForTesting()
{
    shown.store(false);
}
