#include "dlna/ORNXUPnPConstants.h"

#include "platform/Guarded.h"

namespace {
// Never destroyed: library threads may read it while the process exits.
orv::Guarded<QString>& userAgentSlot()
{
    static auto* slot = new orv::Guarded<QString>(QStringLiteral("Orvantide"));
    return *slot;
}
}  // namespace

void ORNXUPnPConstants::SetDefaultUserAgent(const QString& userAgent)
{
    userAgentSlot().set(userAgent);
}

QString ORNXUPnPConstants::GetDefaultUserAgent()
{
    return userAgentSlot().snapshot();
}
