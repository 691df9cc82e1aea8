// Encodes and decodes the CastMessage record body (protocol buffers, lite runtime). Only
// text payloads are built; a received binary payload reads as an empty text.
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

struct OCCastTextMessage {
    QString sourceId;
    QString destinationId;
    QString nameSpace;
    QString payloadUtf8;
};

class OCCastMessageCodec {
public:
    // The encoded body of a text message (protocol version 0, payload type text).
    static QByteArray encode(const OCCastTextMessage& message);
    // The fields that decode are taken as they are (a missing field reads empty); nothing
    // when the bytes are not a protocol buffers message at all.
    static std::optional<OCCastTextMessage> decode(const QByteArray& body);
};
