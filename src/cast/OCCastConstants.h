// Names every Cast channel shares: the namespaces of the platform's own channels and the
// default endpoint ids of a connection. Wire values: a Cast device knows them by these texts.
#pragma once
#include <QString>

namespace OCCastConstants {
inline const QString kConnectionNamespace = QStringLiteral("urn:x-cast:com.google.cast.tp.connection");
inline const QString kHeartbeatNamespace = QStringLiteral("urn:x-cast:com.google.cast.tp.heartbeat");
inline const QString kReceiverNamespace = QStringLiteral("urn:x-cast:com.google.cast.receiver");
inline const QString kMediaNamespace = QStringLiteral("urn:x-cast:com.google.cast.media");
// Our receiver application's own channel (application details and the stop notice).
inline const QString kAppStatusNamespace = QStringLiteral("urn:x-cast:com.orvantide.appstatus");
inline const QString kDefaultSourceId = QStringLiteral("sender-0");
inline const QString kDefaultDestinationId = QStringLiteral("receiver-0");
}  // namespace OCCastConstants
