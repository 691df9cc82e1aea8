#include <gtest/gtest.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <mutex>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXCore.h"
#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/ORNXLogUploader.h"
#include "ORNXCommon/ORNXLogger.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ScriptedHttpServer.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "support/RunLoop.h"

namespace {

std::optional<QByteArray> gunzip(const QByteArray& data)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
    QByteArray out(1 << 20, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = inflate(&stream, Z_FINISH);
    out.truncate(out.size() - stream.avail_out);
    inflateEnd(&stream);
    return status == Z_STREAM_END ? std::optional<QByteArray>(out) : std::nullopt;
}

// A private logger on a temporary folder, an uploader for it, the SDK whose version the report
// names, and the outcome of one upload.
class ORNXLogUploaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        FakeSDKFacade::install();
        dir = testing_support::makeTempDir();
        logger =
            std::make_unique<ORNXLogger>(ORNXLogger::Options{dir + QStringLiteral("/Orvantide"), dir, {}});
        uploader = std::make_unique<ORNXLogUploader>(*logger);
        orv::NotificationCenter::defaultCenter().addObserver(this, QString(),
                                                             [this](const orv::Notification& n) {
                                                                 if (n.sender != logger.get()) return;
                                                                 std::lock_guard lock(mutex);
                                                                 notifications.push_back(n.name);
                                                             });
    }
    void TearDown() override
    {
        orv::NotificationCenter::defaultCenter().removeObserver(this);
        orv::Settings::standard().remove(QLatin1String(ORNXEndpoints::kLogServerURLSetting));
        ORNXSDKFacade::install(nullptr);
    }
    // Sends and waits for the completion; answers what it was told.
    std::optional<bool> send(const QString& description, const QString& email)
    {
        auto sent = std::make_shared<std::optional<bool>>();
        auto mutex = std::make_shared<std::mutex>();
        uploader->sendLogFile(description, email, [sent, mutex](bool ok) {
            std::lock_guard lock(*mutex);
            *sent = ok;
        });
        testing_support::runUntil(
            [&] {
                std::lock_guard lock(*mutex);
                return sent->has_value();
            },
            20000);
        std::lock_guard lock(*mutex);
        return *sent;
    }
    std::vector<QString> posted()
    {
        std::lock_guard lock(mutex);
        return notifications;
    }

    QString dir;
    std::unique_ptr<ORNXLogger> logger;
    std::unique_ptr<ORNXLogUploader> uploader;
    std::mutex mutex;
    std::vector<QString> notifications;
};

TEST_F(ORNXLogUploaderTest, UploadsTheGzippedReportOverHTTPS)
{
    ASSERT_TRUE(ScriptedHttpServer::trustCertificate());
    ScriptedHttpServer server(
        [](const ScriptedHttpServer::Request&) { return ScriptedHttpServer::Response(); }, true);
    ASSERT_TRUE(server.ok());
    orv::Settings::standard().setValue(QLatin1String(ORNXEndpoints::kLogServerURLSetting),
                                       server.baseURL() + QStringLiteral("/logs/"));

    // The start before: its log becomes "orvantide.log.1"; there is no "orvantide.log.2" yet.
    QDir().mkpath(logger->logDirectory());
    QFile previous(logger->currentLogPath());
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("line of the previous start\n");
    previous.close();
    logger->prepare();
    logger->logEntry(QStringLiteral("entry of this start"));

    const QString description = QStringLiteral("Screen stays black");  // 18 bytes
    const QString email = QStringLiteral("a&b=c+d@example.com");
    const int32_t counterBefore = ORNXCore::ornxCore().networkActivityCounter();
    EXPECT_EQ(send(description, email), true);
    EXPECT_EQ(posted(), std::vector<QString>{ORNXLoggerLogSentNotification});
    EXPECT_EQ(ORNXCore::ornxCore().networkActivityCounter(), counterBefore);

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path(), QStringLiteral("/logs/log.php"));
    EXPECT_EQ(request.header("Content-encoding"), QByteArray("deflate"));
    EXPECT_EQ(request.header("Content-type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(request.header("Content-length").toInt(), request.body.size());
    const auto query = request.queryItems();
    ASSERT_EQ(query.size(), 3) << "the e-mail adds no query key";
    const QString emailField =
        QStringLiteral("OSX-SDK-not defined-%1-%2-").arg(QCoreApplication::applicationName(), email);
    EXPECT_EQ(query[0],
              (QPair<QString, QString>{QStringLiteral("id"), QStringLiteral("OSXSDKnot defined-nokey-")}));
    EXPECT_EQ(query[1], (QPair<QString, QString>{QStringLiteral("email"), emailField}));
    EXPECT_EQ(query[2], (QPair<QString, QString>{QStringLiteral("pos"), QStringLiteral("19")}));

    const auto report = gunzip(request.body);
    ASSERT_TRUE(report.has_value());
    const QString text = QString::fromUtf8(*report);
    const QString header =
        QStringLiteral(
            "\n>>>> Problem description from user %1 :\n\n%2\n\nOLD LOG CONTENTS\nCouldn't read log file %3")
            .arg(emailField, description, QUrl::fromLocalFile(logger->oldLogPath()).toString());
    EXPECT_TRUE(text.startsWith(header)) << text.toStdString();
    const qsizetype previousAt =
        text.indexOf(QStringLiteral("\n\n\nPREVIOUS LOG CONTENTS\nline of the previous start\n"));
    const qsizetype currentAt = text.indexOf(QStringLiteral("\n\n\nCURRENT LOG CONTENTS\n"));
    EXPECT_GT(previousAt, 0);
    EXPECT_GT(currentAt, previousAt);
    EXPECT_GT(text.indexOf(QStringLiteral("entry of this start"), currentAt), currentAt);
    EXPECT_GT(
        text.indexOf(QStringLiteral(">>>> Problem description from user :\n  | \n  | Screen stays black"),
                     currentAt),
        currentAt)
        << "the description is logged before the report is built";
}

TEST_F(ORNXLogUploaderTest, ServerErrorsAndMissingEndpointsMeanNotSent)
{
    ASSERT_TRUE(ScriptedHttpServer::trustCertificate());
    ScriptedHttpServer failing(
        [](const ScriptedHttpServer::Request&) {
            ScriptedHttpServer::Response response;
            response.status = 500;
            return response;
        },
        true);
    logger->prepare();
    orv::Settings::standard().setValue(QLatin1String(ORNXEndpoints::kLogServerURLSetting), failing.baseURL());
    EXPECT_EQ(send(QString(), QString()), false);
    EXPECT_EQ(failing.requestCount(), 1u);
    EXPECT_EQ(failing.requests()[0].queryItems().value(2).second, QStringLiteral("1"))
        << "no description: pos 1";

    ScriptedHttpServer plain(
        [](const ScriptedHttpServer::Request&) { return ScriptedHttpServer::Response(); });
    orv::Settings::standard().setValue(QLatin1String(ORNXEndpoints::kLogServerURLSetting), plain.baseURL());
    EXPECT_EQ(send(QStringLiteral("x"), QString()), false) << "plain HTTP is refused";
    orv::Settings::standard().remove(QLatin1String(ORNXEndpoints::kLogServerURLSetting));
    EXPECT_EQ(send(QStringLiteral("x"), QString()), false) << "no endpoint";
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_EQ(posted(), std::vector<QString>(3, ORNXLoggerLogNotSentNotification));
}

TEST(ORNXLogUploaderIdentificationTest, SiblingAppsAndTheSDKForm)
{
    const QStringList fragments{QString(), QStringLiteral("clipmarrow"), QStringLiteral("snap")};
    struct Case {
        QString bundle;
        QString email;
        QString emailField;
        QString identifier;
    };
    const Case cases[] = {
        {QStringLiteral("com.maker.clipmarrow.mac"), QStringLiteral("u@x"),
         QStringLiteral("Clipmarrow-com.maker.clipmarrow.mac-u@x"),
         QStringLiteral("Clipmarrow-com.maker.clipmarrow.mac")},
        {QStringLiteral("com.maker.snapshot"), QString(), QStringLiteral("Snapmarrow-com.maker.snapshot"),
         QStringLiteral("Snapmarrow-com.maker.snapshot")},
        {QStringLiteral("com.other.app"), QString(), QStringLiteral("OSX-SDK-1.0-com.other.app-r42"),
         QStringLiteral("OSXSDK1.0-nokey-r42")},
        {QStringLiteral("com.other.app"), QStringLiteral("u@x"),
         QStringLiteral("OSX-SDK-1.0-com.other.app-u@x-r42"), QStringLiteral("OSXSDK1.0-nokey-r42")},
    };
    for (const Case& c : cases) {
        const auto id = ORNXLogUploader::identificationFor(c.bundle, c.email, QStringLiteral("1.0"),
                                                           QStringLiteral("r42"), fragments);
        EXPECT_EQ(id.emailField, c.emailField);
        EXPECT_EQ(id.identifier, c.identifier);
    }
    const auto shortForm =
        ORNXLogUploader::shortIdentification(QStringLiteral("com.other.app"), QStringLiteral("1.0"));
    EXPECT_EQ(shortForm.emailField, QStringLiteral("OSX-SDK-1.0-com.other.app"));
    EXPECT_EQ(shortForm.identifier, QStringLiteral("OSXSDK1.0-nokey"));
}

}  // namespace
