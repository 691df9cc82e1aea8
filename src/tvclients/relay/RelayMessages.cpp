#include "tvclients/relay/RelayMessages.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "ORNXCommon/ORNXLogger.h"

namespace {
const QString kHidden = QStringLiteral("<hidden>");

// Session ids sit under "SESSION_ID" (incoming) and "message"."session" (the join).
QJsonObject hideSessions(QJsonObject message)
{
    if (message.contains(QLatin1String("SESSION_ID"))) message.insert(QStringLiteral("SESSION_ID"), kHidden);
    if (message.value(QLatin1String("message")).isObject()) {
        QJsonObject inner = message.value(QLatin1String("message")).toObject();
        if (inner.contains(QLatin1String("session"))) inner.insert(QStringLiteral("session"), kHidden);
        message.insert(QStringLiteral("message"), inner);
    }
    return message;
}
}  // namespace

QVariantMap RelayMessages::sessionJoin(const QString& sessionID)
{
    return {{QStringLiteral("action"), QStringLiteral("connect")},
            {QStringLiteral("message"),
             QVariantMap{{QStringLiteral("session"), sessionID},
                         {QStringLiteral("roles"),
                          QStringList{QStringLiteral("observer"), QStringLiteral("sender")}}}}};
}

QVariantMap RelayMessages::toPeer(const QString& peer, const QString& contentType, const QString& content,
                                  int sequenceNumber)
{
    return {{QStringLiteral("action"), QStringLiteral("send")},
            {QStringLiteral("peer"), peer},
            {QStringLiteral("content"), content},
            {QStringLiteral("contenttype"), contentType},
            {QStringLiteral("sequencenumber"), sequenceNumber}};
}

QString RelayMessages::text(const QVariantMap& message)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact));
}

std::optional<QJsonObject> RelayMessages::parse(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

QString RelayMessages::forLog(const QJsonObject& message)
{
    return QString::fromUtf8(QJsonDocument(hideSessions(message)).toJson(QJsonDocument::Compact));
}

QString RelayMessages::forLog(const QVariantMap& message)
{
    return forLog(QJsonObject::fromVariantMap(message));
}

void RelayMessages::systemLog(const QString& line)
{
    ORNXLogger::instance().systemLogEntry(line);
}
