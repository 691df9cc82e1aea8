#include "tvclients/receiverapp/NativeAppSupportList.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXLog.h"

QUrl NativeAppSupportList::listURL(const char* baseSetting, const QString& fileName)
{
    const QUrl base = ORNXEndpoints::secureEndpoint(baseSetting, QStringLiteral("receiver-app support list"));
    if (base.isEmpty()) return {};
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + fileName);
    return url;
}

std::optional<QVariantList> NativeAppSupportList::parse(const QByteArray& body, const LogNames& names)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        ORNXLog(nullptr, QStringLiteral("Error parsing JSON: %1").arg(error.errorString()));
        return std::nullopt;
    }
    if (!document.isArray()) return std::nullopt;
    const QVariantList list = document.array().toVariantList();
    for (const QVariant& entry : list)
        ORNXLog(nullptr,
                QStringLiteral("%1 : %2 [%3]").arg(names.function, names.entryWord, entry.toString()));
    return list;
}

void NativeAppSupportList::download(const QUrl& url, const LogNames& names, Completion completion)
{
    if (url.isEmpty()) return;  // not configured: nothing leaves the machine
    ORNXFetchRequest request;
    request.request = QNetworkRequest(url);
    ORNXFetchPolicy policy;  // https only, redirects checked, a time-out
    policy.maxBytes = kMaxBytes;
    ORNXFetcher::Handlers handlers;
    handlers.finished = [names, completion = std::move(completion)](const ORNXFetchResult& result) {
        if (result.error) {
            ORNXLog(nullptr, QStringLiteral("Failed to download %1 Native app support list with error: %2")
                                 .arg(names.brand, result.error->description()));
            return;
        }
        if (!result.isSuccess()) {
            ORNXLog(nullptr,
                    QStringLiteral("Failed to download %1 Native app support list with error: HTTP %2")
                        .arg(names.brand)
                        .arg(result.response.statusCode));
            return;
        }
        ORNXLog(nullptr,
                QStringLiteral("%1 : downloaded %2 bytes").arg(names.function).arg(result.body.size()));
        if (const auto list = parse(result.body, names)) completion(*list);
    };
    ORNXFetcher::start(request, policy, std::move(handlers), QCoreApplication::instance());
}
