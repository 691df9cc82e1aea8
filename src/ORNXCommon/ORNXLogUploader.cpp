#include "ORNXCommon/ORNXLogUploader.h"

#include <QFile>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

#include "ORNXCommon/ORNXBundleInfo.h"
#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/ORNXGzipUtility.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXLogText.h"
#include "ORNXCommon/ORNXLogger.h"
#include "ORNXCommon/ORNXNetworkIndicator.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/ORNXURLConnection.h"
#include "ORNXCommon/ORNXVersionInfo.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

namespace {

// First HTTP status that means the server did not take the report.
constexpr int kFirstHttpErrorStatus = 400;

// The installed SDK facade's version text; empty while none is installed.
QString sdkVersion()
{
    const auto facade = ORNXSDKFacade::installed();
    return facade ? facade->SDKVersion() : QString();
}

QString percentEncoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Logs through `logger` itself, with the logger as sender (the process's logger is ORNXLog's).
void logAs(ORNXLogger& logger, const ORNXLogText& message)
{
    logger.logEntry(ORNXLogger::entryFor(message.text(), QStringLiteral("ORNXLogger"), &logger));
}

// One upload in flight: owns itself until the server answered or the transport failed.
class LogUpload : public ORNXURLConnectionDelegate, public std::enable_shared_from_this<LogUpload> {
public:
    LogUpload(ORNXLogger& logger, ORNXLogUploader::Completion completion)
        : logger_(logger), completion_(std::move(completion))
    {
    }

    void start(const QNetworkRequest& request, const QByteArray& body)
    {
        self_ = shared_from_this();
        ORNXNetworkIndicator::Show();
        auto connection = ORNXURLConnection::create(request, weak_from_this(), false, "POST", body);
        connection->scheduleInRunLoop(ORNXNetworking::networkRunLoop());
        connection_ = connection;
        connection->start();
    }

    void connectionDidReceiveResponse(ORNXURLConnection&, const ORNXURLResponse& response) override
    {
        httpStatus_ = response.statusCode;
    }

    void connectionDidFinishLoading(ORNXURLConnection&) override
    {
        if (httpStatus_ >= kFirstHttpErrorStatus) {
            logAs(logger_, QStringLiteral("Sending log failed with HTTP status %1").arg(httpStatus_));
            end(false);
            return;
        }
        logAs(logger_, QStringLiteral("Log sent."));
        end(true);
    }

    void connectionDidFailWithError(ORNXURLConnection&, const ORNXURLError& error) override
    {
        logAs(logger_, QStringLiteral("Sending log failed with error: %1").arg(error.localizedDescription));
        end(false);
    }

private:
    void end(bool sent)
    {
        std::shared_ptr<LogUpload> keepAlive = std::move(self_);
        connection_.reset();
        orv::NotificationCenter::defaultCenter().post(
            sent ? ORNXLoggerLogSentNotification : ORNXLoggerLogNotSentNotification, &logger_);
        ORNXNetworkIndicator::Hide();
        if (completion_) completion_(sent);
    }

    ORNXLogger& logger_;
    const ORNXLogUploader::Completion completion_;
    std::shared_ptr<ORNXURLConnection> connection_;
    std::shared_ptr<LogUpload> self_;
    int httpStatus_ = 0;
};

void reportNotSent(ORNXLogger& logger, const ORNXLogUploader::Completion& completion)
{
    orv::NotificationCenter::defaultCenter().post(ORNXLoggerLogNotSentNotification, &logger);
    if (completion) completion(false);
}

}  // namespace

ORNXLogUploader& ORNXLogUploader::shared()
{
    static ORNXLogUploader* uploader = new ORNXLogUploader(ORNXLogger::instance());
    return *uploader;
}

ORNXLogUploader::ORNXLogUploader(ORNXLogger& logger) : logger_(logger) {}

QStringList ORNXLogUploader::siblingProductWords()
{
    return {QStringLiteral("Tessaview"),  QStringLiteral("Clipmarrow"), QStringLiteral("Snapmarrow"),
            QStringLiteral("Festmarrow"), QStringLiteral("Dialmarrow"), QStringLiteral("Knobmarrow")};
}

ORNXLogUploader::Identification ORNXLogUploader::identificationFor(const QString& bundleIdentifier,
                                                                   const QString& email,
                                                                   const QString& sdkVersion,
                                                                   const QString& revision,
                                                                   const QStringList& siblingFragments)
{
    const QStringList words = siblingProductWords();
    for (qsizetype i = 0; i < words.size() && i < siblingFragments.size(); ++i) {
        if (siblingFragments[i].isEmpty() || !bundleIdentifier.contains(siblingFragments[i])) continue;
        const QString& word = words[i];
        Identification identification;
        identification.emailField = email.isEmpty()
                                        ? QStringLiteral("%1-%2").arg(word, bundleIdentifier)
                                        : QStringLiteral("%1-%2-%3").arg(word, bundleIdentifier, email);
        identification.identifier = QStringLiteral("%1-%2").arg(word, bundleIdentifier);
        return identification;
    }
    Identification identification;
    identification.emailField =
        email.isEmpty()
            ? QStringLiteral("OSX-SDK-%1-%2-%3").arg(sdkVersion, bundleIdentifier, revision)
            : QStringLiteral("OSX-SDK-%1-%2-%3-%4").arg(sdkVersion, bundleIdentifier, email, revision);
    identification.identifier =
        QStringLiteral("OSXSDK%1-%2-%3").arg(sdkVersion, QStringLiteral("nokey"), revision);
    return identification;
}

ORNXLogUploader::Identification ORNXLogUploader::shortIdentification(const QString& bundleIdentifier,
                                                                     const QString& sdkVersion)
{
    Identification identification;
    identification.emailField = QStringLiteral("OSX-SDK-%1-%2").arg(sdkVersion, bundleIdentifier);
    identification.identifier = QStringLiteral("OSXSDK%1-%2").arg(sdkVersion, QStringLiteral("nokey"));
    return identification;
}

void ORNXLogUploader::sendLogFile(const QString& description, const QString& email, Completion completion)
{
    orv::MainThread::post([this, description, email, completion = std::move(completion)] {
        const Identification identification =
            identificationFor(ORNXBundleInfo::bundleIdentifier(), email, sdkVersion(),
                              ORNXVersionInfo::revision(), ORNXEndpoints::siblingAppFragments());
        upload(description, identification.emailField, identification, completion);
    });
}

void ORNXLogUploader::sendLogFile(const QString& description, Completion completion)
{
    orv::MainThread::post([this, description, completion = std::move(completion)] {
        upload(description, QString(), shortIdentification(ORNXBundleInfo::bundleIdentifier(), sdkVersion()),
               completion);
    });
}

void ORNXLogUploader::sendLogFile()
{
    sendLogFile(QString(), Completion());
}

void ORNXLogUploader::upload(const QString& description, const QString& userField,
                             const Identification& identification, Completion completion)
{
    if (!description.isEmpty())
        logAs(logger_,
              ORNXLogText::lines(
                  QStringList{QString(), QStringLiteral(">>>> Problem description from user :"), QString()} +
                  description.split(QLatin1Char('\n'))));
    const QByteArray report = currentLogData(userField, description);
    sendLogData(report, identification.identifier, identification.emailField, description,
                std::move(completion));
}

QString ORNXLogUploader::logContentsOfURL(const QString& path)
{
    const QString fileURL = QUrl::fromLocalFile(path).toString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Couldn't read log file %1 - %2\n").arg(fileURL, file.errorString());
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QStringLiteral("Couldn't read log file %1 - %2\n")
            .arg(fileURL, QStringLiteral("the file is not valid UTF-8 text"));
    return text;
}

QByteArray ORNXLogUploader::currentLogData(const QString& userField, const QString& description)
{
    logger_.flush();
    QString report =
        QStringLiteral("\n>>>> Problem description from user %1 :\n\n%2").arg(userField, description);
    report += QStringLiteral("\n\nOLD LOG CONTENTS\n");
    report += logContentsOfURL(logger_.oldLogPath());
    report += QStringLiteral("\n\n\nPREVIOUS LOG CONTENTS\n");
    report += logContentsOfURL(logger_.lastLogPath());
    report += QStringLiteral("\n\n\nCURRENT LOG CONTENTS\n");
    report += logContentsOfURL(logger_.currentLogPath());
    // As the log writes its lines: a log of an older version, or the description, may hold
    // control characters that the report's reader should see as such, not act on.
    return ORNXLogEscaped(report, ORNXLineBreaks::Kept).toUtf8();
}

void ORNXLogUploader::sendLogData(const QByteArray& data, const QString& identifier, const QString& email,
                                  const QString& description, Completion completion)
{
    QUrl url =
        ORNXEndpoints::secureEndpoint(ORNXEndpoints::kLogServerURLSetting, QStringLiteral("log server"));
    if (url.isEmpty()) {
        logAs(logger_, QStringLiteral("Sending log failed with error: the log server is not configured"));
        reportNotSent(logger_, completion);
        return;
    }
    const auto body = ORNXGzipUtility::gzipData(data);
    if (!body) {
        logAs(logger_, QStringLiteral("Sending log failed with error: the report could not be compressed"));
        reportNotSent(logger_, completion);
        return;
    }
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QStringLiteral("/log.php"));
    const qsizetype position = description.toUtf8().size() + 1;
    url.setQuery(QStringLiteral("id=%1&email=%2&pos=%3")
                     .arg(percentEncoded(identifier), percentEncoded(email), QString::number(position)),
                 QUrl::StrictMode);

    QNetworkRequest request(url);
    request.setRawHeader("Content-length", QByteArray::number(body->size()));
    request.setRawHeader("Content-encoding", "deflate");
    request.setRawHeader("Content-type", "application/octet-stream");
    auto upload = std::make_shared<LogUpload>(logger_, std::move(completion));
    upload->start(request, *body);
}

// The logger's own entry points for the report. The upload runs later on the main thread,
// so it always goes through the process's uploader (whose report is the process's log).
void ORNXLogger::sendLogFile(const QString& description, const QString& email,
                             std::function<void(bool)> completion)
{
    ORNXLogUploader::shared().sendLogFile(description, email, std::move(completion));
}

void ORNXLogger::sendLogFile(const QString& description, std::function<void(bool)> completion)
{
    ORNXLogUploader::shared().sendLogFile(description, std::move(completion));
}

void ORNXLogger::sendLogFile()
{
    ORNXLogUploader::shared().sendLogFile();
}
