// Reports the installation (or another named event) once to the attribution service: the
// public address from the lookup service, our id there and the version. It never sends a
// hardware address or an advertising id. The event counts as sent only once the service
// accepted it; with any of the three settings empty nothing is sent.
#pragma once
#include <QString>
#include <QVariantMap>

class AttributionTracker {
public:
    static void registerEvent(const QString& event);
    // "event_<name>", YES once the event was accepted.
    static QString sentKey(const QString& event) { return QStringLiteral("event_%1").arg(event); }
    // The request's JSON object.
    static QVariantMap requestBody(const QString& event, const QString& appID, const QString& ip,
                                   const QString& version);
};
