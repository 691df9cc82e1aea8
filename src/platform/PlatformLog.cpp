#include "platform/PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "orvantide.platform")

void platformLog(const QString& message)
{
    qCWarning(lcPlatform).noquote() << message;
}
