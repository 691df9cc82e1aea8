// Log lines of the runtime layer. The runtime sits below ORNXCommon's logger, so it writes
// through Qt's message system under the category "orvantide.platform"; the logger may route
// Qt messages to its file (qInstallMessageHandler).
#pragma once
#include <QLoggingCategory>
#include <QString>

namespace orv {

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

// One finished line; warnings begin "WARNING:", errors "ERROR".
void platformLog(const QString& message);

}  // namespace orv
