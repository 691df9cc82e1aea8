#include "TimeScale.h"

#include <QByteArray>
#include <QtGlobal>
#include <limits>

#ifndef ORVANTIDE_TEST_TIME_SCALE
#define ORVANTIDE_TEST_TIME_SCALE 1
#endif

namespace testing_support {

int timeScale()
{
    static const int scale = [] {
        bool ok = false;
        const int fromEnvironment = qEnvironmentVariableIntValue("ORVANTIDE_TEST_TIME_SCALE", &ok);
        return ok && fromEnvironment >= 1 ? fromEnvironment : ORVANTIDE_TEST_TIME_SCALE;
    }();
    return scale;
}

int scaledMs(int ms)
{
    if (ms <= 0) return ms;
    const int scale = timeScale();
    return ms > std::numeric_limits<int>::max() / scale ? std::numeric_limits<int>::max() : ms * scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds span)
{
    return span.count() <= 0 ? span : span * timeScale();
}

}  // namespace testing_support
