#include "facade/OrvantidePrivate.h"

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLocale.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXLogger.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "facade/ORNXServiceManager.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "tvclients/relay/RUDFinder.h"

namespace {
constexpr int32_t kLogUploadAlertType = 3;

class NetworkingWiFiMonitor : public OrvantideWiFiMonitor {
public:
    void start() override { ORNXNetworking::instance().start(); }
    bool wifiAvailable() const override { return ORNXNetworking::instance().wifiAvailable(); }
    const void* sender() const override { return &ORNXNetworking::instance(); }
};
}  // namespace

OrvantidePrivate& OrvantidePrivate::sharedInstance()
{
    static OrvantidePrivate* instance = new OrvantidePrivate();  // never destroyed: read until exit
    return *instance;
}

OrvantidePrivate::OrvantidePrivate()
    : OrvantidePrivate(Parts{
          std::make_shared<NetworkingWiFiMonitor>(),
          []() -> ORNXServiceManager& { return ORNXServiceManager::defaultManager(); },
          [] {
              auto& capabilities = ORNXRendererCapabilitiesManager::defaultManager();
              capabilities.applyInitialListIfNeeded();
              capabilities.setDefaultDevicesList();
          },
          [] { ORNXLogger::instance().prepare(); },
      })
{
}

OrvantidePrivate::OrvantidePrivate(Parts parts) : parts_(std::move(parts))
{
    observeRelays();
}

OrvantidePrivate::~OrvantidePrivate()
{
    orv::NotificationCenter::defaultCenter().removeObserver(this);
}

void OrvantidePrivate::observeRelays()
{
    auto& center = orv::NotificationCenter::defaultCenter();
    const auto relay = [this, &center](const QString& from, const QString& to) {
        center.addObserver(this, from, [this, to](const orv::Notification&) {
            orv::NotificationCenter::defaultCenter().post(to, this);
        });
    };
    relay(ORNXDidStartNetworkActivityNotification, OrvantideDidStartNetworkActivityNotification);
    relay(ORNXDidStopNetworkActivityNotification, OrvantideDidStopNetworkActivityNotification);
    center.addObserver(this, ORNXDidStopPlayingContent, [this](const orv::Notification&) {
        ORNXLog(this, QStringLiteral("orvantideDidStopPlayingContent"));
        orv::NotificationCenter::defaultCenter().post(OrvantideDidStopPlayingContent, this);
    });
    center.addObserver(this, ORNXLoggerLogSentNotification,
                       [this](const orv::Notification& n) { logSent(n); });
    center.addObserver(this, ORNXLoggerLogNotSentNotification,
                       [this](const orv::Notification& n) { logSent(n); });
}

void OrvantidePrivate::startWithDelegate(const std::shared_ptr<OrvantideDelegate>& delegate,
                                         std::shared_ptr<FeatureProtocol> features,
                                         const OrvantideStartOptions& options)
{
    auto& manager = serviceManager();
    if (!options.applicationName.isNull()) manager.setApplicationName(options.applicationName);
    if (!options.chromecastAppID.isNull()) manager.setChromecastAppID(options.chromecastAppID);
    if (!options.rokuChannelID.isNull()) manager.setRokuChannelID(options.rokuChannelID);
    if (started_.exchange(true)) {
        ORNXLog(this, QStringLiteral("[ORNX WARNING] Framework started twice!"));
        ORNXLog(this, QStringLiteral("Framework started twice!"));
        return;
    }
    if (parts_.prepareLogging) parts_.prepareLogging();
    setDelegate(delegate);
    setFeatures(std::move(features));
    setDocumentRoot(options.documentRoot);
    ORNXLog(this, QStringLiteral("Orvantide iOS SDK starting..."));
    ORNXLog(this, QString());
    orv::NotificationCenter::defaultCenter().addObserver(
        this, ORNXNetworkingWiFiAvailabilityChangedNotification,
        [this](const orv::Notification&) { wifiAvailabilityChanged(); }, parts_.wifiMonitor->sender());
    parts_.wifiMonitor->start();  // with an address, its first report arrives in this call
    setStatus(OrvantideStatusStarting);
    startServices();
}

void OrvantidePrivate::wifiAvailabilityChanged()
{
    std::lock_guard lock(statusMutex_);
    if (!parts_.wifiMonitor->wifiAvailable()) {
        oldStatus_ = status_.load();
        setStatus(OrvantideStatusNetworkLost);
    } else {
        setStatus(oldStatus_);
    }
}

void OrvantidePrivate::setStatus(int32_t status)
{
    std::lock_guard lock(statusMutex_);
    status_.store(status);
    if (const auto host = delegate()) host->orvantideStatusChanged(status);
    orv::NotificationCenter::defaultCenter().post(OrvantideStatusChangedNotification, this);
}

void OrvantidePrivate::startServices()
{
    if (parts_.loadCapabilities) parts_.loadCapabilities();
    serviceManager().start();
    setStatus(OrvantideStatusRunning);
}

void OrvantidePrivate::refreshServices()
{
    serviceManager().refresh();
}

void OrvantidePrivate::enterBackground()
{
    serviceManager().backgroundMode();
}

void OrvantidePrivate::terminateAllServices()
{
    serviceManager().stop();
}

void OrvantidePrivate::reloadDevices()
{
    if (const auto registry = serviceManager().mediaControllerWrapper())
        registry->removePlatinumRendererDevicesAndReload(true);
}

void OrvantidePrivate::loadDevices()
{
    serviceManager().scanForDevices();
}

void OrvantidePrivate::connectToRUDSession(const QString& sessionID)
{
    const auto f = features();
    if (!f || !f->RUD_SUPPORT()) return;
    // Joining may wait for the relay connection to open; the caller is never held up by it.
    // The queue lives as long as the process; its thread ends with the application object, a
    // join in progress waited for only within the bound of that end.
    static orv::SerialQueue* const joins = [] {
        auto* made = new orv::SerialQueue(QStringLiteral("relay session joins"));
        made->endWithApplication();
        return made;
    }();
    joins->post([sessionID] {
        if (const auto relay = RUDFinder::onlyInstance())
            relay->connectToDeviceWithSessionID(sessionID);
        else
            ORNXLogClass("OrvantidePrivate",
                         QStringLiteral("The relay client is not running; the session is not joined"));
    });
}

void OrvantidePrivate::willStartPlayURL(const QUrl& url)
{
    if (const auto host = delegate()) host->willStartPlayURL(url);
}

void OrvantidePrivate::logSent(const orv::Notification& notification)
{
    const bool sent = notification.name == ORNXLoggerLogSentNotification;
    const QString title = ORNXLocale::GetString(sent ? QStringLiteral("Orvantide log sent")
                                                     : QStringLiteral("Orvantide log file not sent."));
    const QString message = ORNXLocale::GetString(
        sent ? QStringLiteral("Thank you for your cooperation!")
             : QStringLiteral("An error occurred while sending log file. Please try again later."));
    showAlert(title, message, kLogUploadAlertType);
}

void OrvantidePrivate::showAlert(const QString& title, const QString& message, int32_t type)
{
    const auto host = delegate();
    if (!host) return;
    if (host->showSDKAlertForType(type).value_or(false)) return;
    host->alertFromSDK(title, message, type);
}

std::shared_ptr<OrvantideDelegate> OrvantidePrivate::delegate() const
{
    return core_.read([](const Core& c) { return c.delegate.lock(); });
}

void OrvantidePrivate::setDelegate(const std::shared_ptr<OrvantideDelegate>& delegate)
{
    core_.with([&](Core& c) { c.delegate = delegate; });
}

std::shared_ptr<FeatureProtocol> OrvantidePrivate::features() const
{
    return core_.get(&Core::features);
}

void OrvantidePrivate::setFeatures(std::shared_ptr<FeatureProtocol> features)
{
    // The old set is released outside the lock.
    core_.with([&](Core& c) { std::swap(c.features, features); });
}

bool OrvantidePrivate::getExtension() const
{
    return core_.get(&Core::extension);
}

void OrvantidePrivate::setExtension(bool extension)
{
    core_.with([&](Core& c) { c.extension = extension; });
}

QString OrvantidePrivate::preferredDeviceUuid() const
{
    return core_.get(&Core::preferredDeviceUuid);
}

void OrvantidePrivate::setPreferredDeviceUuid(const QString& uuid)
{
    core_.with([&](Core& c) { c.preferredDeviceUuid = uuid; });
}

QString OrvantidePrivate::documentRoot() const
{
    return core_.get(&Core::documentRoot);
}

void OrvantidePrivate::setDocumentRoot(const QString& root)
{
    const QString value = root.isNull() ? QStringLiteral("") : root;
    core_.with([&](Core& c) { c.documentRoot = value; });
}

QString OrvantidePrivate::httpServerURL() const
{
    const auto provider = core_.get(&Core::httpServerURLProvider);
    if (provider) return provider();  // called unlocked: the provider may take its own locks
    // Before the start there is no server; the manager is not created just to say so.
    return started_.load() ? serviceManager().httpServerURL() : QString();
}

void OrvantidePrivate::setHttpServerURLProvider(std::function<QString()> provider)
{
    core_.with([&](Core& c) { std::swap(c.httpServerURLProvider, provider); });
}
