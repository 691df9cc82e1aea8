#include "tvclients/lg/SSAPMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "ORNXCommon/ORNXBundleInfo.h"
#include "tvclients/receiverapp/WSMessageCodec.h"

namespace {
// A JSON string literal of `text`, quotes included, so that what the user types can never
// step out of the string it belongs in.
QString jsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}
}  // namespace

QString SSAPMessages::hello()
{
    return QStringLiteral(
        "{\"id\":1,\"type\":\"hello\",\"payload\":{\"OSVersion\":\"13.0\",\"sdkVersion\":\"1.6.0\","
        "\"appName\":\"Pallino LG TV\",\"appRegion\":\"en\",\"appId\":\"net.orvant.pallinoforlgtvios\","
        "\"resolution\":\"640x1136\",\"deviceModel\":\"iPhone\"}}");
}

QStringList SSAPMessages::permissions()
{
    return {QStringLiteral("LAUNCH"),
            QStringLiteral("LAUNCH_WEBAPP"),
            QStringLiteral("APP_TO_APP"),
            QStringLiteral("CONTROL_AUDIO"),
            QStringLiteral("CONTROL_INPUT_MEDIA_PLAYBACK"),
            QStringLiteral("CONTROL_POWER"),
            QStringLiteral("READ_INSTALLED_APPS"),
            QStringLiteral("CONTROL_DISPLAY"),
            QStringLiteral("CONTROL_INPUT_JOYSTICK"),
            QStringLiteral("CONTROL_INPUT_MEDIA_RECORDING"),
            QStringLiteral("CONTROL_INPUT_TV"),
            QStringLiteral("READ_INPUT_DEVICE_LIST"),
            QStringLiteral("READ_NETWORK_STATE"),
            QStringLiteral("READ_TV_CHANNEL_LIST"),
            QStringLiteral("WRITE_NOTIFICATION_TOAST"),
            QStringLiteral("CONTROL_INPUT_TEXT"),
            QStringLiteral("CONTROL_MOUSE_AND_KEYBOARD"),
            QStringLiteral("READ_CURRENT_CHANNEL"),
            QStringLiteral("READ_RUNNING_APPS")};
}

QVariantMap SSAPMessages::manifest(const QString& displayName)
{
    return {{QStringLiteral("manifestVersion"), 1},
            {QStringLiteral("appId"), QStringLiteral("net.orvant.pallinoforlgtv")},
            {QStringLiteral("vendorId"), QString()},
            {QStringLiteral("localizedAppNames"), QVariantMap{{QString(), displayName}}},
            {QStringLiteral("permissions"), QVariant(permissions()).toList()}};
}

QString SSAPMessages::applicationDisplayName()
{
    const QString display = ORNXBundleInfo::infoValue(QStringLiteral("CFBundleDisplayName")).toString();
    if (!display.isEmpty()) return display;
    return ORNXBundleInfo::infoValue(QStringLiteral("CFBundleName")).toString();
}

QVariantMap SSAPMessages::registerRequest(const std::optional<QString>& clientKey)
{
    QVariantMap payload{{QStringLiteral("manifest"), manifest(applicationDisplayName())},
                        {QStringLiteral("pairingType"), QStringLiteral("PIN")}};
    if (clientKey) payload.insert(QStringLiteral("client-key"), *clientKey);
    return {{QStringLiteral("id"), kRegisterID},
            {QStringLiteral("type"), QStringLiteral("register")},
            {QStringLiteral("payload"), payload}};
}

QString SSAPMessages::setPinRequest(const QString& pin)
{
    return QStringLiteral(
               "{\"id\":\"%1\",\"payload\":{\"pin\":%2},\"type\":\"request\",\"uri\":\"ssap://pairing/"
               "setPin\"}")
        .arg(kRegisterID, jsonString(pin));
}

QString SSAPMessages::listAppsRequest()
{
    return QStringLiteral(
               "{\"id\":\"%1\",\"payload\":{},\"type\":\"request\",\"uri\":\"ssap://"
               "com.webos.applicationManager/"
               "listApps\"}")
        .arg(kListAppsID);
}

QVariantMap SSAPMessages::launchRequest(const QString& appID, const QVariantMap& params)
{
    return {{QStringLiteral("id"), kLaunchID},
            {QStringLiteral("type"), QStringLiteral("request")},
            {QStringLiteral("uri"), QStringLiteral("ssap://system.launcher/launch")},
            {QStringLiteral("payload"),
             QVariantMap{{QStringLiteral("id"), appID}, {QStringLiteral("params"), params}}}};
}

QString SSAPMessages::storeRequest(const QString& appID)
{
    return QStringLiteral(
               "{\"id\":\"%1\",\"payload\":{\"id\":%2,\"params\":{\"query\":%3}},\"type\":\"request\","
               "\"uri\":"
               "\"ssap://system.launcher/launch\"}")
        .arg(kStoreID, jsonString(kStoreAppID), jsonString(QStringLiteral("category/GAME_APPS/") + appID));
}

QVariantMap SSAPMessages::closeRequest(const QString& appID)
{
    return {{QStringLiteral("id"), kCloseID},
            {QStringLiteral("type"), QStringLiteral("request")},
            {QStringLiteral("uri"), QStringLiteral("ssap://system.launcher/close")},
            {QStringLiteral("payload"), QVariantMap{{QStringLiteral("id"), appID}}}};
}

std::optional<QString> SSAPMessages::toJSon(const QVariantMap& request)
{
    return WSMessageCodec::toJSon(request);
}

std::optional<SSAPMessages::Reply> SSAPMessages::parseReply(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) return std::nullopt;
    const QVariantMap message = document.object().toVariantMap();
    Reply reply;
    reply.id = message.value(QStringLiteral("id")).toString();
    reply.type = message.value(QStringLiteral("type")).toString();
    const QVariant payload = message.value(QStringLiteral("payload"));
    reply.hasPayload = payload.typeId() == QMetaType::QVariantMap;
    reply.payload = payload.toMap();
    reply.clientKey = reply.payload.value(QStringLiteral("client-key")).toString();
    reply.error = message.value(QStringLiteral("error")).toString();
    reply.errorText = reply.payload.value(QStringLiteral("errorText")).toString();
    reply.osReleaseVersion = reply.payload.value(QStringLiteral("deviceOSReleaseVersion")).toDouble();
    if (reply.payload.contains(QStringLiteral("returnValue")) &&
        reply.payload.contains(QStringLiteral("sessionId")))
        reply.launchSessionID = reply.payload.value(QStringLiteral("sessionId")).toString();
    return reply;
}
