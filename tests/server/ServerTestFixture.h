// A running server on 127.0.0.1 (any free port) with a temporary home and document root, a
// fake SDK facade handing out a scripted host delegate and this edition's feature set, and a
// fake renderer registry.
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "fakes/FakeRendererRegistry.h"
#include "fakes/FakeSDKFacade.h"

class HttpTestClient;
class ORNXHTTPServer;
class ORNXHLSClientContext;

// A renderer device of a chosen kind (the base class answers DLNA for every device).
class TestRendererDevice : public ORNXRendererDevice {
public:
    explicit TestRendererDevice(int32_t kind) : kind_(kind) {}
    int32_t mrType() const override { return kind_; }

private:
    const int32_t kind_;
};

class ServerTestFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server (SetUp calls it); tests that change settings first stop and restart.
    void startServer(int64_t lineTimeoutNs = 0);
    // A file under the document root, registered for serving unless `registered` is false.
    QString writeFile(const QString& relativePath, const QByteArray& bytes, bool registered = true);
    // Makes a device with this alias and kind the registry's current device.
    std::shared_ptr<ORNXRendererDevice> makeCurrentDevice(
        const QString& alias, int32_t kind = 1, const QString& host = QStringLiteral("192.168.50.10"));
    std::shared_ptr<ORNXHLSClientContext> makeMirrorContext(bool resetForEachConnection = false);
    // An HLS client context of the playlist at `url`, opened (for devices that play HLS
    // themselves when `native`); a failure to open within 30 s fails the test.
    std::shared_ptr<ORNXHLSClientContext> openHLSContext(const QUrl& url, bool native);
    // A new host delegate (reads still pending at the old one are dropped with it).
    void freshDelegate();
    // Returns once the connection thread has run everything queued on it so far (a task
    // there, a socket event it handles, and what they queued).
    void syncWithConnectionThread();
    // Waits until the server has accepted `client`'s connection and read all that was sent on
    // it, and then for the connection thread to finish with it: so a test can move a fake
    // clock knowing what the server saw before.
    void waitUntilServerTookEverything(const HttpTestClient& client);
    // n 188-byte packets whose bytes after the sync byte carry `tag` (so a test can tell
    // packets apart).
    static QByteArray packets(int count, char tag = 0);

    QString home_;
    QString documentRoot_;
    std::shared_ptr<ORNXHTTPServer> server_;
    quint16 port_ = 0;
    std::shared_ptr<FakeSDKFacade> sdk_;
    std::shared_ptr<FakeOrvantideDelegate> delegate_;
    std::shared_ptr<FakeFeatures> features_;
    std::shared_ptr<FakeRendererRegistry> registry_;
};
