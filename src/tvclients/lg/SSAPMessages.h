// The texts we send to an LG webOS television over its second-screen connection (SSAP): JSON
// requests with a string "id" that the television echoes in its reply. The television checks
// the registration manifest, so its members and the permission list are fixed wire values.
// And what the television sends back, read without a socket (parseReply).
#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class SSAPMessages {
public:
    // Request ids: the reply to each carries the same id.
    static inline const QString kRegisterID = QStringLiteral("2");  // register and setPin
    static inline const QString kListAppsID = QStringLiteral("3");
    static inline const QString kLaunchID = QStringLiteral("4");
    static inline const QString kStoreID = QStringLiteral("5");
    static inline const QString kCloseID = QStringLiteral("6");
    // The webOS store app, opened on our receiver app's page.
    static inline const QString kStoreAppID = QStringLiteral("com.webos.app.discovery");

    // The first message of every connection, right after the handshake.
    static QString hello();
    static QStringList permissions();
    // The registration manifest; `displayName` is the application's display name.
    static QVariantMap manifest(const QString& displayName);
    // The application's display name from its bundle information (empty when it has none).
    static QString applicationDisplayName();

    // The register request; "client-key" only with a key.
    static QVariantMap registerRequest(const std::optional<QString>& clientKey);
    static QString setPinRequest(const QString& pin);
    static QString listAppsRequest();
    static QVariantMap launchRequest(const QString& appID, const QVariantMap& params);
    static QString storeRequest(const QString& appID);
    static QVariantMap closeRequest(const QString& appID);

    // Compact JSON of a request (std::nullopt and "Got an error: ..." when it cannot be written).
    static std::optional<QString> toJSon(const QVariantMap& request);

    // One message of the television: a JSON object with "type" ("hello", "registered",
    // "response" or "error"), the "id" of the request it answers (the hello's is a number) and
    // mostly a "payload" object.
    struct Reply {
        QString id;
        QString type;
        bool hasPayload = false;  // "payload" is an object
        QVariantMap payload;
        QString clientKey;            // "registered": the key that pairs us silently next time
        QString error;                // "error": its "error" text ("500 Application error")
        QString errorText;            // "error": the payload's "errorText" ("Invalid pin code")
        double osReleaseVersion = 0;  // "hello": "deviceOSReleaseVersion" (a number or its text)
        // The launch answer's session, when it carries "returnValue" and "sessionId".
        std::optional<QString> launchSessionID;

        bool isError() const { return type == QLatin1String("error"); }
        bool isInvalidPin() const { return isError() && errorText == QLatin1String("Invalid pin code"); }
    };
    // std::nullopt for a text that is not a JSON object.
    static std::optional<Reply> parseReply(const QString& text);
};
