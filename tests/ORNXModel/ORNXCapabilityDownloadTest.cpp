// The capability-list update download against loopback servers: https only, capped bodies,
// and, with no bundle list (none in the source tree), every list that parses replaces the
// cache whatever its version.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "ORNXCommon/ORNXNetworkAccess.h"
#include "ORNXModel/renderers/ORNXCapabilityDownload.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "platform/Settings.h"
#include "platform/Value.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"

namespace {

// A self-signed certificate for 127.0.0.1, trusted by this test process only.
struct LoopbackCertificate {
    QSslCertificate certificate;
    QSslKey key;
    bool valid = false;

    static const LoopbackCertificate& instance()
    {
        static const LoopbackCertificate made = make();
        return made;
    }

private:
    static LoopbackCertificate make()
    {
        LoopbackCertificate result;
        QTemporaryDir dir;
        const QString keyPath = dir.filePath("key.pem");
        const QString certPath = dir.filePath("cert.pem");
        const auto openssl = testing_support::ChildProcess::run(
            "openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyPath, "-out", certPath,
                        "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.finished || openssl.exitCode != 0) return result;
        QFile certFile(certPath), keyFile(keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return result;
        result.certificate = QSslCertificate(&certFile, QSsl::Pem);
        result.key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
        result.valid = !result.certificate.isNull() && !result.key.isNull();
        if (result.valid) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.addCaCertificate(result.certificate);
            QSslConfiguration::setDefaultConfiguration(configuration);
        }
        return result;
    }
};

// Answers every request with one fixed HTTP response, over TLS or plain TCP.
class LoopbackServer : public QTcpServer {
public:
    LoopbackServer(bool tls, QByteArray response) : tls_(tls), response_(std::move(response))
    {
        listen(QHostAddress::LocalHost, 0);
    }
    int requests() const { return requests_; }
    int connections() const { return connections_; }
    QString url(const QString& scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/capabilities_develop.plist").arg(scheme).arg(serverPort());
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections_;
        QTcpSocket* socket = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->contains("\r\n\r\n")) {
                buffer->clear();
                ++requests_;
                socket->write(response_);
                socket->disconnectFromHost();
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (tls_) {
            auto* ssl = static_cast<QSslSocket*>(socket);
            ssl->setLocalCertificate(LoopbackCertificate::instance().certificate);
            ssl->setPrivateKey(LoopbackCertificate::instance().key);
            ssl->startServerEncryption();
        }
    }

private:
    bool tls_;
    QByteArray response_;
    int requests_ = 0;
    int connections_ = 0;
};

QByteArray httpResponse(const QByteArray& body, const QByteArray& status = "200 OK",
                        const QByteArray& extra = {})
{
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

QByteArray listWithVersion(const QString& version, const QString& pattern = QStringLiteral("^Downloaded$"))
{
    QVariantMap list{{"Aliases", QVariantMap{{pattern, "SomeTV"}}}};
    if (!version.isNull()) list.insert("version", version);
    return orv::Plist::serialize(list, orv::Plist::Format::Xml);
}

class CapabilityDownload : public testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        manager = std::make_unique<ORNXRendererCapabilitiesManager>();
    }
    void TearDown() override
    {
        orv::Settings::standard().remove(ORNXRendererCapabilitiesManager::kUpdateURLSettingKey);
    }

    // Puts a list of that version in force (the built-in standard list for a null version).
    void applyCurrent(const QString& version)
    {
        ASSERT_TRUE(manager->setDevicesListFromData(
            version.isNull() ? ORNXRendererCapabilitiesManager::standardCapabilities()
                             : listWithVersion(version, QStringLiteral("^Current$"))));
    }
    // Runs one update against a TLS server that answers `response`.
    void runUpdate(const QByteArray& response)
    {
        if (!LoopbackCertificate::instance().valid)
            GTEST_SKIP() << "openssl could not make a loopback certificate";
        server = std::make_unique<LoopbackServer>(true, response);
        ASSERT_TRUE(server->isListening());
        orv::Settings::standard().setValue(ORNXRendererCapabilitiesManager::kUpdateURLSettingKey,
                                           server->url("https"));
        manager->updateCapabilitiesPList();
        ASSERT_TRUE(manager->isUpdateRunning());
        ASSERT_TRUE(testing_support::runUntil([&] { return !manager->isUpdateRunning(); }, 20000));
    }

    std::unique_ptr<ORNXRendererCapabilitiesManager> manager;
    std::unique_ptr<LoopbackServer> server;
};

struct UpdateCase {
    const char* name;
    QString currentVersion;  // null: the built-in standard list is in force
    QByteArray response;
    bool applied;
};

void PrintTo(const UpdateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CapabilityUpdate : public CapabilityDownload, public testing::WithParamInterface<UpdateCase> {};

TEST_P(CapabilityUpdate, EveryParsedListReplacesTheCache)
{
    const UpdateCase& c = GetParam();
    applyCurrent(c.currentVersion);
    runUpdate(c.response);
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(server->requests(), 1);
    EXPECT_EQ(QFileInfo::exists(manager->capListPath()), c.applied);
    EXPECT_EQ(manager->aliases().contains("^Downloaded$"), c.applied);
    if (!c.applied) {
        EXPECT_EQ(manager->currentVersion(),
                  c.currentVersion.isNull() ? std::nullopt : std::optional(c.currentVersion));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapabilityUpdate,
    testing::Values(
        UpdateCase{"Newer1_10Over1_9", "1.9", httpResponse(listWithVersion("1.10")), true},
        UpdateCase{"Equal2_0Applied", "2.0", httpResponse(listWithVersion("2.0")), true},
        UpdateCase{"OlderApplied", "2.0", httpResponse(listWithVersion("1.10")), true},
        UpdateCase{"VersionedOverBuiltIn", QString(), httpResponse(listWithVersion("1.0")), true},
        UpdateCase{"NoVersionOverVersioned", "1.0", httpResponse(listWithVersion(QString())), true},
        UpdateCase{"NoVersionOverBuiltIn", QString(), httpResponse(listWithVersion(QString())), true},
        UpdateCase{"BrokenBodyDropped", "1.0", httpResponse("<?xml version=\"1.0\"?><plist><dict><key>"),
                   false},
        UpdateCase{"ErrorStatusDropped", "1.0", httpResponse(listWithVersion("9.0"), "404 Not Found"), false},
        UpdateCase{
            "OversizedBodyDropped", "1.0",
            httpResponse(listWithVersion("9.0") + QByteArray(ORNXCapabilityDownload::kMaxBodyBytes, ' ')),
            false}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

TEST_F(CapabilityDownload, AppliedDownloadIsCachedForTheNextStart)
{
    applyCurrent("1.9");
    runUpdate(httpResponse(listWithVersion("1.10")));
    if (IsSkipped()) {
        return;
    }
    ORNXRendererCapabilitiesManager nextRun;
    orv::Settings::standard().remove(ORNXRendererCapabilitiesManager::kUpdateURLSettingKey);
    ASSERT_TRUE(nextRun.setDefaultDevicesList());
    EXPECT_EQ(nextRun.currentVersion(), QStringLiteral("1.10"));
}

TEST_F(CapabilityDownload, RedirectToPlainHttpIsNotFollowed)
{
    LoopbackServer plain(false, httpResponse(listWithVersion("9.0")));
    applyCurrent("1.0");
    runUpdate(httpResponse({}, "302 Found", "Location: " + plain.url("http").toUtf8() + "\r\n"));
    if (IsSkipped()) {
        return;
    }
    // No late connection reaches the plain server from the network thread: a span of real
    // time in which nothing may happen.
    testing_support::runFor(100);
    EXPECT_EQ(plain.connections(), 0);
    EXPECT_EQ(manager->currentVersion(), QStringLiteral("1.0"));
}

TEST_F(CapabilityDownload, PlainHttpIsRefusedBeforeAnyRequest)
{
    LoopbackServer plain(false, httpResponse(listWithVersion("9.0")));
    applyCurrent("1.0");
    const quint64 requestsBefore = ORNXNetworkAccess::requestCount();
    orv::Settings::standard().setValue(ORNXRendererCapabilitiesManager::kUpdateURLSettingKey,
                                       plain.url("http"));
    manager->updateCapabilitiesPList();
    EXPECT_FALSE(manager->isUpdateRunning());
    // Nor later, from the network thread: a span of real time in which nothing may happen.
    testing_support::runFor(100);
    EXPECT_EQ(plain.connections(), 0);
    EXPECT_EQ(ORNXNetworkAccess::requestCount(), requestsBefore);
    EXPECT_EQ(manager->currentVersion(), QStringLiteral("1.0"));
}

TEST_F(CapabilityDownload, NoURLMeansNoDownload)
{
    const quint64 requestsBefore = ORNXNetworkAccess::requestCount();
    manager->updateCapabilitiesPList();
    EXPECT_FALSE(manager->isUpdateRunning());
    EXPECT_EQ(ORNXNetworkAccess::requestCount(), requestsBefore);
}

}  // namespace
