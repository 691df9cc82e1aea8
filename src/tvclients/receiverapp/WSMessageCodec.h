// The receiver-app message texts: compact JSON out, the envelope in.
//
// Outgoing messages are JSON objects written compactly (no white space) as UTF-8 text. An
// incoming text is either a keep-alive word or an envelope {"uuid", "host", "message"}; a text
// that is not a JSON object reads as an empty envelope.
#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>

class WSMessageCodec {
public:
    struct Envelope {
        std::optional<QString> uuid;         // who sends (a uuid or an IP address)
        std::optional<QString> host;         // the sender's IP address
        std::optional<QVariantMap> message;  // the inner message, handed on as it is
    };

    static inline const QString kPing = QStringLiteral("__ping__");
    static inline const QString kPong = QStringLiteral("__pong__");

    // Compact JSON text of `object`; std::nullopt (and the log line "Got an error: ...") when a
    // value cannot be written as JSON.
    static std::optional<QString> toJSon(const QVariantMap& object);
    static Envelope parseEnvelope(const QString& text);
};
