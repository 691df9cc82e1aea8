#include "cast/OCCastMessageCodec.h"

#include "cast/cast_channel.pb.h"

namespace {
using extensions::api::cast_channel::CastMessage;

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}
}  // namespace

QByteArray OCCastMessageCodec::encode(const OCCastTextMessage& message)
{
    CastMessage record;
    record.set_protocol_version(CastMessage::CASTV2_1_0);
    record.set_source_id(utf8(message.sourceId));
    record.set_destination_id(utf8(message.destinationId));
    record.set_namespace_(utf8(message.nameSpace));
    record.set_payload_type(CastMessage::STRING);
    record.set_payload_utf8(utf8(message.payloadUtf8));
    const std::string bytes = record.SerializePartialAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

std::optional<OCCastTextMessage> OCCastMessageCodec::decode(const QByteArray& body)
{
    CastMessage record;
    // Partial: a peer that leaves out a required field still gets its other fields read.
    if (!record.ParsePartialFromArray(body.constData(), int(body.size()))) return std::nullopt;
    return OCCastTextMessage{text(record.source_id()), text(record.destination_id()),
                             text(record.namespace_()), text(record.payload_utf8())};
}
