#include "tvclients/receiverapp/WSMessageCodec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "ORNXCommon/ORNXLog.h"

namespace {
// Values that JSON can carry; anything else would be dropped silently by QJsonValue.
bool isJsonable(const QVariant& value)
{
    switch (value.metaType().id()) {
        case QMetaType::QVariantMap: {
            const auto map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                if (!isJsonable(it.value())) return false;
            return true;
        }
        case QMetaType::QVariantList: {
            for (const auto& item : value.toList())
                if (!isJsonable(item)) return false;
            return true;
        }
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Nullptr:
            return true;
        default:
            return false;
    }
}

std::optional<QString> text(const QJsonObject& object, const char* key)
{
    const auto value = object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}
}  // namespace

std::optional<QString> WSMessageCodec::toJSon(const QVariantMap& object)
{
    if (!isJsonable(object)) {
        ORNXLog(nullptr,
                QStringLiteral("Got an error: %1").arg(QStringLiteral("value not representable as JSON")));
        return std::nullopt;
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact));
}

WSMessageCodec::Envelope WSMessageCodec::parseEnvelope(const QString& text)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(text.toUtf8(), &error);
    Envelope envelope;
    if (error.error != QJsonParseError::NoError || !document.isObject()) return envelope;
    const auto object = document.object();
    envelope.uuid = ::text(object, "uuid");
    envelope.host = ::text(object, "host");
    const auto inner = object.value(QLatin1String("message"));
    if (inner.isObject()) envelope.message = inner.toObject().toVariantMap();
    return envelope;
}
