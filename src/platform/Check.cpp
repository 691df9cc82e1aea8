#include "platform/Check.h"

#include <cstdio>
#include <cstdlib>

#include "platform/MainThread.h"
#include "platform/PlatformLog.h"

namespace orv {

void checkFailed(const char* file, int line, const char* condition)
{
    const QString text = QStringLiteral("ERROR: check failed at %1:%2: %3")
                             .arg(QString::fromUtf8(file))
                             .arg(line)
                             .arg(QString::fromUtf8(condition));
    platformLog(text);
    // The log may be routed to a file on another thread; standard error always gets it.
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

bool onMainThreadForCheck()
{
    return MainThread::isMainThread();
}

}  // namespace orv
