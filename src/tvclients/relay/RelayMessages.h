// The relay's message format: every message, both ways, is one JSON object in one text frame.
//
// Outgoing: a session join {"action":"connect","message":{"session","roles":["observer","sender"]}}
// or a message to a peer {"action":"send","peer","content","contenttype","sequencenumber"}.
// Incoming messages are told apart by their keys (PEERS, PEER, LOST_CONNECTION, or a peer's
// "contenttype").
//
// Session ids let anyone who holds them join a session, so they never reach a log: log the
// result of forLog() instead of a message.
#pragma once
#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <optional>

class RelayMessages {
public:
    // The relay's roles for this client in every session it joins.
    static QVariantMap sessionJoin(const QString& sessionID);
    static QVariantMap toPeer(const QString& peer, const QString& contentType, const QString& content,
                              int sequenceNumber);
    // Compact JSON text of a message.
    static QString text(const QVariantMap& message);
    // The object of a received text; std::nullopt when it is no JSON object.
    static std::optional<QJsonObject> parse(const QString& text);
    // The message as it may be logged: session ids replaced by "<hidden>".
    static QString forLog(const QJsonObject& message);
    static QString forLog(const QVariantMap& message);
    // One line to standard error only (the relay's "RUD: " lines), written as the log writes its
    // lines: dated, its control characters escaped.
    static void systemLog(const QString& line);
};
