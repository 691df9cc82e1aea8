#include "server/http/ORNXLogThrottle.h"

std::optional<QString> ORNXLogThrottle::note(const QString& line, int64_t nowNs)
{
    if (wrote_ && nowNs - lastWriteNs_ < kIntervalNs) {
        ++leftOut_;
        lastLeftOut_ = line;
        return std::nullopt;
    }
    wrote_ = true;
    lastWriteNs_ = nowNs;
    if (leftOut_ == 0) return line;
    ++leftOut_;
    lastLeftOut_ = line;
    return summary();
}

std::optional<QString> ORNXLogThrottle::flush(int64_t nowNs)
{
    if (leftOut_ == 0 || nowNs - lastWriteNs_ < kIntervalNs) return std::nullopt;
    lastWriteNs_ = nowNs;
    return summary();
}

QString ORNXLogThrottle::summary()
{
    const QString line =
        leftOut_ == 1
            ? lastLeftOut_
            : QStringLiteral("%1 (%2 times since the last such line)").arg(lastLeftOut_).arg(leftOut_);
    leftOut_ = 0;
    lastLeftOut_.clear();
    return line;
}
