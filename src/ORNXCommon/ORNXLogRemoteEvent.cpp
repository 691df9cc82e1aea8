#include "ORNXCommon/ORNXLogRemoteEvent.h"

#include <QNetworkRequest>
#include <atomic>

#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/ORNXLogger.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXURLConnection.h"

namespace {

QString percentEncoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

std::atomic<int> inFlight{0};

// Ignores the answer; exists only so the connection has a receiver while it runs.
class IgnoringReceiver : public ORNXURLConnectionDelegate {
public:
    IgnoringReceiver() { ++inFlight; }
    ~IgnoringReceiver() override { --inFlight; }
    std::shared_ptr<ORNXURLConnection> connection;
    std::shared_ptr<IgnoringReceiver> self;
    void connectionDidFinishLoading(ORNXURLConnection&) override { release(); }
    void connectionDidFailWithError(ORNXURLConnection&, const ORNXURLError&) override { release(); }

private:
    void release()
    {
        auto keepAlive = std::move(self);
        connection.reset();
    }
};

}  // namespace

namespace ornxremoteevent_detail {

void send(const QString& message, const QString& eventType)
{
    ORNXLogger::instance().systemLogEntry(
        QStringLiteral("sending log to s3. Type is %1, log is  %2").arg(eventType, message));
    ORNXRemoteEventLog::logInS3(message, eventType);
}

}  // namespace ornxremoteevent_detail

QUrl ORNXRemoteEventLog::requestURL(const QUrl& endpoint, const QString& sessionID, const QString& deviceIP,
                                    const QString& eventType, const QString& message)
{
    if (!endpoint.isValid() || endpoint.isEmpty()) return QUrl();
    QUrl url = endpoint;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QStringLiteral("/logstring"));
    const QString query =
        QStringLiteral("application=%1&sessionid=%2&device_ip=%3&event_type=%4&log_level=%5&logtext=%6")
            .arg(percentEncoded(QStringLiteral("orvantide")), percentEncoded(sessionID),
                 percentEncoded(deviceIP), percentEncoded(QStringLiteral("LOG")), percentEncoded(eventType),
                 percentEncoded(message));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

int ORNXRemoteEventLog::eventsInFlight()
{
    return inFlight.load();
}

void ORNXRemoteEventLog::logInS3(const QString& message, const QString& eventType)
{
    const QUrl endpoint = ORNXEndpoints::secureEndpoint(ORNXEndpoints::kRemoteEventLogURLSetting,
                                                        QStringLiteral("remote event log"));
    if (endpoint.isEmpty()) return;
    const QUrl url = requestURL(endpoint, ORNXLogger::instance().sessionID(),
                                ORNXNetworking::instance().wifiIPAddress(), eventType, message);
    auto receiver = std::make_shared<IgnoringReceiver>();
    receiver->self = receiver;
    receiver->connection = ORNXURLConnection::create(QNetworkRequest(url), receiver, false);
    receiver->connection->scheduleInRunLoop(ORNXNetworking::networkRunner());
    receiver->connection->start();
}
