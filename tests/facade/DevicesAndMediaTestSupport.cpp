#include "DevicesAndMediaTestSupport.h"

#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "facade/Orvantide.h"
#include "facade/OrvantidePrivate.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "support/RunLoop.h"

namespace dm_test {

namespace {
QString uuidOf(const std::shared_ptr<ORNXRendererDevice>& device)
{
    return device ? device->uuid().value_or(QStringLiteral("?")) : QStringLiteral("none");
}
}  // namespace

void CallLog::add(const QString& call)
{
    std::lock_guard lock(mutex_);
    calls_.append(call);
}

QStringList CallLog::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

void CallLog::clear()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

KindDevice::KindDevice(int32_t kind, const QString& uuid, const QString& alias, const QString& host)
    : kind_(kind)
{
    setUuid(uuid);
    setAlias(alias);
    setHost(host);
    setFriendlyName(QStringLiteral("TV ") + uuid);
}

ReceiverDevice::ReceiverDevice(Kind kind, const QString& uuid, const QString& alias, const QString& host,
                               bool cmaf, CallLog* log)
    : KindDevice(5, uuid, alias, host), receiverKind_(kind), cmaf_(cmaf), log_(log)
{
}

void ReceiverDevice::launchAppStoreIfNotInstalled()
{
    if (log_) log_->add(QStringLiteral("launchAppStore %1").arg(uuid().value_or(QString())));
}

bool ReceiverDevice::setPlaybackURL(const QString& url)
{
    if (log_) log_->add(QStringLiteral("setPlaybackURL %1").arg(url));
    return true;
}

void TestRenderer::setState(std::shared_ptr<ORNXRendererDeviceState> state)
{
    testState_.set(std::move(state));
}

std::shared_ptr<ORNXRendererDeviceState> TestRenderer::state() const
{
    auto state = testState_.snapshot();
    return state ? state : ORNXMediaRenderer::state();
}

void TestRenderer::setRendererVolume(float volume, bool mute)
{
    playback_.with([&](Playback& p) {
        p.volume = volume;
        p.mute = mute;
    });
}

void TestRenderer::setCurrentItem(std::shared_ptr<ORNXMediaItem> item)
{
    playback_.put(&Playback::currentMediaItem, std::move(item));
}

bool RecordingRegistry::setCurrentDeviceWithUUID(const QString& uuid, bool silentInit)
{
    log_.add(QStringLiteral("select %1").arg(uuid));
    return ORNXMediaControllerWrapper::setCurrentDeviceWithUUID(uuid, silentInit);
}

void RecordingRegistry::play(const std::shared_ptr<ORNXMediaItem>& item, bool force,
                             const std::shared_ptr<const ORNXPlaybackOptions>&)
{
    lastPlayed_ = item;
    log_.add(QStringLiteral("play %1 force %2").arg(item->uri().value_or(QString())).arg(force));
}

std::shared_ptr<ORNXMediaRenderer> RecordingRegistry::currentMediaRenderer() const
{
    return override_ ? override_ : ORNXMediaControllerWrapper::currentMediaRenderer();
}

void RecordingRegistry::setRendererOverride(std::shared_ptr<ORNXMediaRenderer> renderer)
{
    override_ = std::move(renderer);
}

void RecordingClients::castDisconnect(const DevicePtr& device)
{
    log_.add(QStringLiteral("castDisconnect %1").arg(uuidOf(device)));
}

void RecordingClients::rokuPause(const DevicePtr& device)
{
    log_.add(QStringLiteral("rokuPause %1").arg(uuidOf(device)));
}

void RecordingClients::rokuSeek(uint64_t seconds, const DevicePtr& device)
{
    log_.add(QStringLiteral("rokuSeek %1 %2").arg(seconds).arg(uuidOf(device)));
}

void RecordingClients::rokuInstallPlayer(const DevicePtr& device)
{
    log_.add(QStringLiteral("rokuInstallPlayer %1").arg(uuidOf(device)));
}

bool RecordingClients::addToggleMuteTask(const std::shared_ptr<ORNXMediaRenderer>&)
{
    log_.add(QStringLiteral("toggleMute"));
    return true;
}

void RecordingLGClient::pauseMediaOnDevice(const DevicePtr& device)
{
    log_.add(QStringLiteral("lgPause %1").arg(uuidOf(device)));
}

void RecordingLGClient::seekMedia(uint64_t seconds, const DevicePtr& device)
{
    log_.add(QStringLiteral("lgSeek %1 %2").arg(seconds).arg(uuidOf(device)));
}

void RecordingLGClient::stopMediaOnDevice(const DevicePtr& device)
{
    log_.add(QStringLiteral("lgStop %1").arg(uuidOf(device)));
}

void RecordingLGClient::playStopped(const DevicePtr& device)
{
    log_.add(QStringLiteral("lgPlayStopped %1").arg(uuidOf(device)));
}

WSLGMediaClient::DevicePtr RecordingLGClient::deviceWithHost(const QString& host)
{
    const auto it = devicesByHost.find(host);
    return it == devicesByHost.end() ? nullptr : it->second;
}

void RecordingSamsungClient::pauseMediaOnDevice(const DevicePtr& device)
{
    log_.add(QStringLiteral("samsungPause %1").arg(uuidOf(device)));
}

void RecordingSamsungClient::seekMedia(uint64_t seconds, const DevicePtr& device)
{
    log_.add(QStringLiteral("samsungSeek %1 %2").arg(seconds).arg(uuidOf(device)));
}

void RecordingSamsungClient::installSamsungAppOnDevice(const QString& host)
{
    log_.add(QStringLiteral("samsungInstall %1").arg(host));
}

WSSamsungMediaClient::DevicePtr RecordingSamsungClient::deviceWithDLNAUUID(const QString& uuid)
{
    const auto it = devicesByDLNAUUID.find(uuid);
    return it == devicesByDLNAUUID.end() ? nullptr : it->second;
}

void DevicesAndMediaTest::SetUp()
{
    testing_support::makeTempDir(true);
    qputenv("ORNXShowAllDevices", "1");
    features_ = std::make_shared<FakeFeatures>();
    delegate_ = std::make_shared<FakeOrvantideDelegate>();
    OrvantidePrivate::sharedInstance().setFeatures(features_);
    OrvantidePrivate::sharedInstance().setDelegate(delegate_);
    Orvantide::installSDKFacade();  // the registry's alerts reach the delegate through it
    registry_ = std::make_shared<RecordingRegistry>(log_);
    ORNXMediaControllerWrapper::setDefaultWrapper(registry_);
    clients_ = std::make_shared<RecordingClients>(log_);
    ORNXDeviceClients::install(clients_);
    lg_ = std::make_shared<RecordingLGClient>(log_);
    WSLGMediaClient::install(lg_);
    samsung_ = std::make_shared<RecordingSamsungClient>(log_);
    WSSamsungMediaClient::install(samsung_);
    services_ = std::make_shared<RecordingServiceControl>(log_);
    ORNXServiceControl::install(services_);
    // A fresh API for every test, made with this test's feature set.
    Orvantide_DevicesAndMedia::setSharedInstance(std::make_shared<Orvantide_DevicesAndMedia>());
}

void DevicesAndMediaTest::TearDown()
{
    testing_support::runMainThreadUntilIdle();
    Orvantide_DevicesAndMedia::setSharedInstance(nullptr);
    ORNXDeviceClients::install(nullptr);
    WSLGMediaClient::install(nullptr);
    WSSamsungMediaClient::install(nullptr);
    ORNXServiceControl::install(nullptr);
    ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
    OrvantidePrivate::sharedInstance().setFeatures(nullptr);
    OrvantidePrivate::sharedInstance().setDelegate(nullptr);
    ORNXSDKFacade::install(nullptr);
    testing_support::runMainThreadUntilIdle();
    qunsetenv("ORNXShowAllDevices");
}

void DevicesAndMediaTest::add(const std::shared_ptr<ORNXRendererDevice>& device)
{
    registry_->addMediaRenderer(device);
}

void DevicesAndMediaTest::setAllSwitches(bool on)
{
    features_->chromecast = features_->roku = features_->lgNative = features_->samsungNative = on;
}

}  // namespace dm_test
