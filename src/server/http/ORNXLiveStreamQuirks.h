// The television families whose live screen stream differs on the wire, by alias of the
// registry's current renderer. Kept in one place so the rules read as data.
#pragma once
#include <QString>
#include <QStringList>

namespace ORNXLiveStreamQuirks {
// These televisions play the endless stream only with chunked transfer coding.
inline QStringList chunkedAliases()
{
    return {QStringLiteral("HisenseTV"), QStringLiteral("TCLTV"), QStringLiteral("LGDLNATV")};
}
// This television's stream ends (with the chunk trailer) once the host stops mirroring.
inline const QString kEndsWhenIdleAlias = QStringLiteral("TCLTV");
// This television refuses the fixed DLNA flags of the live stream; it gets the connection's own.
inline const QString kOwnContentFeaturesAlias = QStringLiteral("ToshibaTV");
}  // namespace ORNXLiveStreamQuirks
