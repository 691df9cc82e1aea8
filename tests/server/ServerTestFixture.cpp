#include "ServerTestFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <future>

#include "HttpTestClient.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/http/ORNXHTTPServer.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

void ServerTestFixture::SetUp()
{
    home_ = testing_support::makeTempDir(true);
    documentRoot_ = home_ + QStringLiteral("/served");
    QDir().mkpath(documentRoot_);
    sdk_ = FakeSDKFacade::install();
    sdk_->setDocumentRoot(documentRoot_);
    delegate_ = std::make_shared<FakeOrvantideDelegate>();
    sdk_->setDelegate(delegate_);
    features_ = std::make_shared<FakeFeatures>();
    sdk_->setFeatures(features_);
    registry_ = FakeRendererRegistry::install();
    startServer();
}

void ServerTestFixture::TearDown()
{
    if (server_) server_->stop();
    server_.reset();
    ORNXSDKFacade::install(nullptr);
    ORNXRendererRegistry::setDefaultRegistry(nullptr);
}

void ServerTestFixture::startServer(int64_t lineTimeoutNs)
{
    if (server_) server_->stop();
    server_ = ORNXHTTPServer::create();
    server_->setListenAddress(QHostAddress::LocalHost);
    server_->setPortRange(0, 0);
    if (lineTimeoutNs > 0) server_->setLineTimeoutNs(lineTimeoutNs);
    ASSERT_TRUE(server_->start());
    port_ = server_->port();
}

QString ServerTestFixture::writeFile(const QString& relativePath, const QByteArray& bytes, bool registered)
{
    const QString path = documentRoot_ + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (registered) {
        EXPECT_TRUE(server_->URLForLocalPath(path).isValid());
    }
    return path;
}

std::shared_ptr<ORNXRendererDevice> ServerTestFixture::makeCurrentDevice(const QString& alias, int32_t kind,
                                                                         const QString& host)
{
    auto device = std::make_shared<TestRendererDevice>(kind);
    device->setUuid(QStringLiteral("uuid-") + alias);
    device->setAlias(alias);
    device->setHost(host);
    registry_->setDevices({device});
    registry_->setCurrentIndex(0);
    return device;
}

std::shared_ptr<ORNXHLSClientContext> ServerTestFixture::makeMirrorContext(bool resetForEachConnection)
{
    auto context = ORNXHLSClient::sharedClient().createContextWithPlaylistURL(
        QUrl(QStringLiteral("mirror://OurScreen")), nullptr);
    context->setShouldResetForEachConnection(resetForEachConnection);
    return context;
}

std::shared_ptr<ORNXHLSClientContext> ServerTestFixture::openHLSContext(const QUrl& url, bool native)
{
    auto context = ORNXHLSClient::sharedClient().createContextWithPlaylistURL(url, nullptr);
    std::promise<std::optional<ORNXHLSClientError>> opened;
    auto done = [&opened](std::optional<ORNXHLSClientError> error) { opened.set_value(error); };
    if (native)
        context->openNativeHLS(done);
    else
        context->openWithCompletionBlock(done);
    auto future = opened.get_future();
    EXPECT_EQ(future.wait_for(testing_support::scaled(std::chrono::seconds(30))), std::future_status::ready)
        << url.toString().toStdString();
    EXPECT_FALSE(future.get().has_value()) << url.toString().toStdString();
    return context;
}

void ServerTestFixture::freshDelegate()
{
    delegate_ = std::make_shared<FakeOrvantideDelegate>();
    sdk_->setDelegate(delegate_);
}

void ServerTestFixture::syncWithConnectionThread()
{
    // The housekeeping check runs as a task there and is waited for; it closes only what is
    // overdue at the clock's present reading, as the server's own timer would.
    server_->checkTimeouts();
}

void ServerTestFixture::waitUntilServerTookEverything(const HttpTestClient& client)
{
    ASSERT_TRUE(testing_support::runUntil([&] { return client.serverTookEverything(); }));
    // The read happened in a socket event of the connection thread: let it and its follow-up
    // work end.
    syncWithConnectionThread();
}

QByteArray ServerTestFixture::packets(int count, char tag)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray packet(188, tag);
        packet[0] = 0x47;
        packet[1] = char(i);
        out += packet;
    }
    return out;
}
