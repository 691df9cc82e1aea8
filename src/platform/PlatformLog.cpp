#include "platform/PlatformLog.h"

namespace orv {

Q_LOGGING_CATEGORY(lcPlatform, "orvantide.platform")

void platformLog(const QString& message)
{
    qCWarning(lcPlatform).noquote() << message;
}

}  // namespace orv
