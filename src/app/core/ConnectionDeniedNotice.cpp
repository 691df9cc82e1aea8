#include "app/core/ConnectionDeniedNotice.h"

#include <atomic>

namespace {
std::atomic<bool> shown{false};
}

bool ConnectionDeniedNotice::claim()
{
    return !shown.exchange(true);
}

std::optional<QString> ConnectionDeniedNotice::claimFor(const QVariantMap& userInfo,
                                                        const std::function<void(const QString&)>& log)
{
    if (userInfo.value(QStringLiteral("ErrorCode")).toInt() != kDeniedErrorCode) return std::nullopt;
    if (!claim()) {
        log(QStringLiteral("Denied notification already shown.Ignore!"));
        return std::nullopt;
    }
    const QString name = userInfo.value(QStringLiteral("DeviceFriendlyName")).toString();
    log(QStringLiteral("Denied/ Closed connection on the device [%1]").arg(name));
    return name;
}

void ConnectionDeniedNotice::rearm()
{
    shown.store(false);
}

void ConnectionDeniedNotice::resetForTesting()
{
    shown.store(false);
}
