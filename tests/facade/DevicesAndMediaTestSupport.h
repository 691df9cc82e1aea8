// What the device-and-media API's tests share: a real renderer registry (every device shown)
// that records the playback commands it forwards and may stand in a test renderer as its
// current controller, recording device clients, LG and Samsung clients and devices, and a
// fixture that installs them with a feature set and a host delegate.
#pragma once
#include <gtest/gtest.h>

#include <QStringList>
#include <map>
#include <memory>
#include <mutex>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "facade/ORNXDeviceClients.h"
#include "facade/ORNXServiceControl.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "tvclients/receiverapp/WSLGMediaClient.h"
#include "tvclients/receiverapp/WSReceiverAppDevice.h"
#include "tvclients/receiverapp/WSSamsungMediaClient.h"
#include "tvclients/receiverapp/WSTVMediaDevice.h"

namespace dm_test {

// Every call the API sent, in order, as "name [arguments]".
class CallLog {
public:
    void add(const QString& call);
    QStringList calls() const;
    void clear();

private:
    mutable std::mutex mutex_;
    QStringList calls_;
};

// A device of a chosen kind.
class KindDevice : public ORNXRendererDevice {
public:
    KindDevice(int32_t kind, const QString& uuid, const QString& alias, const QString& host);
    int32_t mrType() const override { return kind_; }

private:
    const int32_t kind_;
};

// An LG or Samsung receiver-app device (kind 5).
class ReceiverDevice : public KindDevice, public WSReceiverAppDevice, public WSTVMediaDevice {
public:
    ReceiverDevice(Kind kind, const QString& uuid, const QString& alias, const QString& host,
                   bool cmaf = false, CallLog* log = nullptr);
    Kind receiverKind() const override { return receiverKind_; }
    void processMessage(const QVariantMap&) override {}
    bool acceptsPeerAddress(const QString& address) const override { return host() == address; }
    bool doesSupportCMAF() const override { return cmaf_; }
    void launchAppStoreIfNotInstalled() override;
    std::optional<QString> getDLNAUUID() override
    {
        return uuid().value_or(QString()) + QStringLiteral("-dlna");
    }
    bool setPlaybackURL(const QString& url) override;

private:
    const Kind receiverKind_;
    const bool cmaf_;
    CallLog* const log_;
};

// A renderer controller whose state record and playlist the test sets.
class TestRenderer : public ORNXMediaRenderer {
public:
    using ORNXMediaRenderer::ORNXMediaRenderer;
    void setState(std::shared_ptr<ORNXRendererDeviceState> state);
    std::shared_ptr<ORNXRendererDeviceState> state() const override;
    void setRendererVolume(float volume, bool mute);
    void setCurrentItem(std::shared_ptr<ORNXMediaItem> item);

private:
    orv::Guarded<std::shared_ptr<ORNXRendererDeviceState>> testState_;
};

class RecordingRegistry : public ORNXMediaControllerWrapper {
public:
    explicit RecordingRegistry(CallLog& log) : log_(log) {}
    bool setCurrentDeviceWithUUID(const QString& uuid, bool silentInit) override;
    void play(const std::shared_ptr<ORNXMediaItem>& item, bool force,
              const std::shared_ptr<const ORNXPlaybackOptions>& options) override;
    void stop() override { log_.add(QStringLiteral("stop")); }
    void togglePause() override { log_.add(QStringLiteral("togglePause")); }
    void seek(double seconds) override { log_.add(QStringLiteral("seek %1").arg(seconds)); }
    void resetRenderer() override { log_.add(QStringLiteral("resetRenderer")); }
    std::shared_ptr<ORNXMediaRenderer> currentMediaRenderer() const override;
    // Stands `renderer` in as the current controller (nullptr: the registry's own).
    void setRendererOverride(std::shared_ptr<ORNXMediaRenderer> renderer);
    std::shared_ptr<ORNXMediaItem> lastPlayed() const { return lastPlayed_; }

private:
    CallLog& log_;
    std::shared_ptr<ORNXMediaRenderer> override_;
    std::shared_ptr<ORNXMediaItem> lastPlayed_;
};

class RecordingClients : public ORNXDeviceClients {
public:
    explicit RecordingClients(CallLog& log) : log_(log) {}
    void castPause() override { log_.add(QStringLiteral("castPause")); }
    void castSeek(double seconds) override { log_.add(QStringLiteral("castSeek %1").arg(seconds)); }
    void castDisconnect(const DevicePtr& device) override;
    void rokuPause(const DevicePtr& device) override;
    void rokuSeek(uint64_t seconds, const DevicePtr& device) override;
    void rokuInstallPlayer(const DevicePtr& device) override;
    void stopScreenGrabbing() override { log_.add(QStringLiteral("stopScreenGrabbing")); }
    bool addToggleMuteTask(const std::shared_ptr<ORNXMediaRenderer>&) override;

private:
    CallLog& log_;
};

class RecordingLGClient : public WSLGMediaClient {
public:
    explicit RecordingLGClient(CallLog& log) : log_(log) {}
    void pauseMediaOnDevice(const DevicePtr& device) override;
    void seekMedia(uint64_t seconds, const DevicePtr& device) override;
    void stopMediaOnDevice(const DevicePtr& device) override;
    void playStopped(const DevicePtr& device) override;
    DevicePtr deviceWithHost(const QString& host) override;
    std::map<QString, DevicePtr> devicesByHost;

private:
    CallLog& log_;
};

class RecordingSamsungClient : public WSSamsungMediaClient {
public:
    explicit RecordingSamsungClient(CallLog& log) : log_(log) {}
    void pauseMediaOnDevice(const DevicePtr& device) override;
    void seekMedia(uint64_t seconds, const DevicePtr& device) override;
    void installSamsungAppOnDevice(const QString& host) override;
    DevicePtr deviceWithDLNAUUID(const QString& uuid) override;
    std::map<QString, DevicePtr> devicesByDLNAUUID;

private:
    CallLog& log_;
};

// A service manager without services: it records what it is asked.
class RecordingServiceControl : public ORNXServiceControl {
public:
    explicit RecordingServiceControl(CallLog& log) : log_(log) {}
    std::shared_ptr<ORNXHTTPServer> httpServer() const override { return nullptr; }
    void refreshDevices() override { log_.add(QStringLiteral("refreshDevices")); }
    void lookForKnownDevices() override { log_.add(QStringLiteral("lookForKnownDevices")); }
    void stopDeviceDiscovery() override { log_.add(QStringLiteral("stopDeviceDiscovery")); }
    void refresh() override { log_.add(QStringLiteral("refresh")); }
    void terminateAllServices() override { log_.add(QStringLiteral("terminateAllServices")); }

private:
    CallLog& log_;
};

class DevicesAndMediaTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Lists the device in the registry.
    void add(const std::shared_ptr<ORNXRendererDevice>& device);
    void setAllSwitches(bool on);

    CallLog log_;
    std::shared_ptr<FakeFeatures> features_;
    std::shared_ptr<FakeOrvantideDelegate> delegate_;
    std::shared_ptr<RecordingRegistry> registry_;
    std::shared_ptr<RecordingClients> clients_;
    std::shared_ptr<RecordingLGClient> lg_;
    std::shared_ptr<RecordingSamsungClient> samsung_;
    std::shared_ptr<RecordingServiceControl> services_;
};

}  // namespace dm_test
