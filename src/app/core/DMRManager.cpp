#include "app/core/DMRManager.h"

#include <algorithm>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "app/core/AppDelegate.h"
#include "app/core/CodecSupportRules.h"
#include "app/core/DevicesAndMediaLink.h"
#include "app/core/Features.h"
#include "capture/AudioDriverManager.h"
#include "capture/DevicesAndMedia.h"
#include "capture/H264EncoderVT.h"
#include "capture/MirroringEngine.h"
#include "facade/Orvantide.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace {
// The app-group suite shared with the receiver-app clients.
const char* const kSharedSettingsSuite = "group.net.orvant.Orvantide";

bool isSamsungAlias(const std::optional<QString>& alias)
{
    return alias == QStringLiteral("SamsungTV") || alias == QStringLiteral("SamsungTVNative") ||
           alias == QStringLiteral("SamsungTVNative_Manual");
}

bool isRoku(const DMRManager::DevicePtr& device)
{
    return device->alias() == QStringLiteral("ROKU") || device->mrType() == ORNXRendererKindRoku;
}
}  // namespace

DMRManager& DMRManager::sharedInstance()
{
    static DMRManager* instance = [] {
        auto* manager = new DMRManager();  // never destroyed: the pipeline reads it until exit
        DeviceManager::install(std::shared_ptr<DeviceManager>(manager, [](DeviceManager*) {}));
        DevicesAndMedia::install(std::make_shared<DevicesAndMediaLink>());
        return manager;
    }();
    return *instance;
}

DMRManager::DMRManager() = default;
DMRManager::~DMRManager() = default;

QStringList DMRManager::validAliasses()
{
    return {QStringLiteral("TCLTV"), QStringLiteral("CAST"),        QStringLiteral("CASTGoogle"),
            QStringLiteral("ROKU"),  QStringLiteral("PanasonicTV"), QStringLiteral("SharpTV")};
}

QStringList DMRManager::validAliasesForFastSearch()
{
    return {QStringLiteral("LGTVNative"),  QStringLiteral("LGDLNATV"),
            QStringLiteral("FireTV"),      QStringLiteral("SamsungTVNative"),
            QStringLiteral("SamsungTV"),   QStringLiteral("CAST"),
            QStringLiteral("PanasonicTV"), QStringLiteral("IPIMediaRenderer"),
            QStringLiteral("SharpTV"),     QStringLiteral("ToshibaTV"),
            QStringLiteral("TCLTV"),       QStringLiteral("SonyTV"),
            QStringLiteral("RUDSamsung"),  QStringLiteral("RUDRoku"),
            QStringLiteral("OONCMAFLG"),   QStringLiteral("OONTSLG"),
            QStringLiteral("OONTS")};
}

void DMRManager::start()
{
    ORNX_DCHECK_ON_MAIN();
    if (started_) return;
    started_ = true;
    supportNativePlayers_ = H264EncoderVT::isHWAcceleratedEncoderAvailable();
    AudioDriverManager::setApplicationSupportDirectoryProvider(&AppDelegate::applicationSupportDirectory);
    const auto engine = MirroringEngine::sharedInstance();
    ORNXLog(this, QStringLiteral("Not In Extension"));
    Orvantide::setExtension(false);
    orv::Settings::suite(QString::fromLatin1(kSharedSettingsSuite))
        .setValue(QStringLiteral("supportNativePlayers"), supportNativePlayers_);
    Orvantide::startWithDelegate(engine, std::make_shared<Features>());
    refreshSupportedDeviceList();
    const auto api = Orvantide_DevicesAndMedia::sharedInstance();
    connect(api.get(), &Orvantide_DevicesAndMedia::deviceCountChanged, this, [this] {
        ORNXLog(this, QStringLiteral(
                          "The number of detected devices changed. Refresh the supported devices list."));
        refreshSupportedDeviceList();
    });
}

std::vector<DMRManager::DevicePtr> DMRManager::supportedDevices() const
{
    return supportedDevices_.snapshot();
}

void DMRManager::refreshSupportedDeviceList()
{
    refreshSupportedDeviceListWith(
        Orvantide_DevicesAndMedia::detectedMediaRenderersForAliases(validAliasses()));
}

void DMRManager::refreshSupportedDeviceListWith(const std::vector<DevicePtr>& devices)
{
    ORNX_DCHECK_ON_MAIN();
    ORNXLog(this, QStringLiteral("Refresh the supported devices list"));
    const DevicePtr current = currentDevice();
    bool currentFound = false;
    std::vector<DevicePtr> list;
    for (const DevicePtr& device : devices) {
        if (!device) continue;
        ORNXLog(this,
                QStringLiteral("Add a supported device \"%1\": host \"%2\", alias \"%3\", description: %4")
                    .arg(device->friendlyName().value_or(QString()), device->host().value_or(QString()),
                         device->alias().value_or(QString()), device->description()));
        list.push_back(device);
        if (current && device->host() && device->host() == current->host()) {
            // The SDK may hand over a new object for the same television: it stays the
            // current device, without telling the device clients of a change (that would
            // end a running Cast session).
            if (device != current) storeCurrentDevice(device);
            currentFound = true;
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const DevicePtr& a, const DevicePtr& b) {
        return a->friendlyName().value_or(QString()) < b->friendlyName().value_or(QString());
    });
    const size_t count = list.size();
    supportedDevices_.set(std::move(list));
    if (!currentFound && current) {
        const auto engine = MirroringEngine::sharedInstance();
        if (engine->currentState() != MirroringEngine::MirroringEngineStateIdle) {
            ORNXLog(this, QStringLiteral("Target device has been lost, stop mirroring"));
            if (engine->currentState() == MirroringEngine::MirroringEngineStateStopping)
                ORNXLog(this,
                        QStringLiteral(
                            "MirroringEngine is already in stopping state. Not calling stopMirroing again!"));
            else
                engine->stopMirroringWithCompletionBlock(nullptr);
        }
        setCurrentDevice(nullptr);
    }
    emit supportedDevicesChanged();
    ORNXLog(this, QStringLiteral("%1 supported devices available after the list refresh").arg(count));
}

std::shared_ptr<ORNXRendererDevice> DMRManager::currentDevice() const
{
    return currentDevice_.snapshot();
}

void DMRManager::storeCurrentDevice(const DevicePtr& device)
{
    const DevicePtr old = currentDevice();
    if (old) old->setIsCurrentDevice(false);
    currentDevice_.set(device);
    if (device) device->setIsCurrentDevice(true);
    emit currentDeviceChanged();
}

void DMRManager::setCurrentDevice(std::shared_ptr<ORNXRendererDevice> device)
{
    const DevicePtr old = currentDevice();
    if (old != device) {
        if (old) old->setIsCurrentDevice(false);
        currentDevice_.set(device);  // the old device is released after the lock
        if (device) device->setIsCurrentDevice(true);
        orv::Notification notification;
        notification.name = ORNXCurrentDeviceChangedNotification;
        notification.object = device;
        notification.sender = this;
        orv::NotificationCenter::defaultCenter().post(notification);
    }
    emit currentDeviceChanged();
}

QString DMRManager::currentDeviceAlias() const
{
    const auto device = currentDevice();
    if (!device) {
        ORNXLog(this, QStringLiteral("WARNING: No current device when its alias is requested"));
        return QString::fromLatin1(kAliasWithoutDevice);
    }
    return device->alias().value_or(QString());
}

bool DMRManager::isCurrentDeviceCMAF() const
{
    const auto device = currentDevice();
    if (!device) return false;
    if (device->mrType() == ORNXRendererKindCast) return true;
    return Orvantide_DevicesAndMedia::doesSupportCMAF(device);
}

bool DMRManager::isCurrentDeviceHLS() const
{
    return false;
}

bool DMRManager::doesCurrentDeviceSupportCodec(int32_t codec, float fps, int32_t height) const
{
    ORNXLog(this, QStringLiteral("doesCurrentDeviceSupportCodec: codec : %1 fps : %2 , streamHeight : %3")
                      .arg(codec)
                      .arg(fps, 0, 'f', 6)
                      .arg(height));
    const auto device = currentDevice();
    if (!device) {
        ORNXLog(this, QStringLiteral("ERROR: No %1 when defining supported media codecs!")
                          .arg(QStringLiteral("current device")));
        return false;
    }
    CodecSupportRules::Query query;
    query.codec = codec;
    query.fps = fps;
    query.height = height;
    query.alias = device->alias();
    query.productCap = device->productCap();
    if (query.alias == QStringLiteral("LGDLNATV") || query.alias == QStringLiteral("LGTVNative"))
        query.webOSVersion = device->getDeviceOSVersion();
    return CodecSupportRules::supports(query);
}

bool DMRManager::doesCurrentDeviceSupport4KResolution() const
{
    const auto device = currentDevice();
    if (!device || !isSamsungAlias(device->alias())) return false;
    const auto cap = device->productCap();
    return cap && cap->contains(QLatin1String("UHD_SCREEN"));
}

bool DMRManager::doesCurrentDeviceSupportFastSearch() const
{
    const auto device = currentDevice();
    std::optional<QString> alias = device ? device->alias() : std::nullopt;
    if (!alias) {
        const QVariant stored = orv::Settings::suite(QString::fromLatin1(kSharedSettingsSuite))
                                    .value(QStringLiteral("device.alias"));
        if (stored.typeId() != QMetaType::QString) return false;
        alias = stored.toString();
    }
    return validAliasesForFastSearch().contains(*alias);
}

DMRManager::DevicePtr DMRManager::deviceFor(const DevicePtr& device, const char* operation) const
{
    if (device) return device;
    if (auto current = currentDevice()) return current;
    ORNXLog(this, QStringLiteral("WARNING: No device in -[DMRManager %1]").arg(QLatin1String(operation)));
    return nullptr;
}

bool DMRManager::isConnectionRequiredForDevice(const DevicePtr& device) const
{
    const auto d = deviceFor(device, "isConnectionRequiredForDevice:");
    return d ? d->isConnectionRequired().value_or(false) : false;
}

std::optional<QString> DMRManager::getDLNAuuidForDevice(const DevicePtr& device) const
{
    const auto d = deviceFor(device, "getDLNAuuidForDevice:");
    if (!d) return std::nullopt;
    if (auto uuid = d->getDLNAUUID()) return uuid;
    return d->uuid();
}

bool DMRManager::doesNativePlayerExistForDevice(const DevicePtr& device) const
{
    const auto d = deviceFor(device, "doesNativePlayerExistForDevice:");
    if (!d) return false;
    if (auto answer = d->doesSupportNativePlayerForDevice()) return *answer;
    return isRoku(d);
}

bool DMRManager::isNativePlayerRequiredForDevice(const DevicePtr& device) const
{
    const auto d = deviceFor(device, "isNativePlayerRequiredForDevice:");
    if (!d) return false;
    if (auto answer = d->isNativePlayerRequiredForDevice()) return *answer;
    return isRoku(d);
}

void DMRManager::isNativePlayerInstalledOnDevice(const DevicePtr& device, BoolCompletion completion) const
{
    if (!completion) return;
    const auto d = deviceFor(device, "isNativePlayerInstalledOnDevice:completionBlock:");
    if (!d) return completion(false);
    const bool asked = d->isNativePlayerInstalled([completion](bool installed) {
        ORNXLogClass("DMRManager", QStringLiteral("isNativePlayerInstalled completionBlock"));
        completion(installed);
    });
    if (!asked) completion(d->mrType() == ORNXRendererKindRoku && d->isActive());
}

bool DMRManager::isNativePlayerReadyOnDevice(const DevicePtr& device) const
{
    const auto d = deviceFor(device, "isNativePlayerReadyOnDevice:");
    return d ? d->isNativePlayerReady().value_or(true) : false;
}

void DMRManager::requestNativePlayerInstallationOnDevice(const DevicePtr& device) const
{
    const auto d = deviceFor(device, "requestNativePlayerInstallationOnDevice:");
    if (!d || d->requestNativePlayerInstallation()) return;
    if (d->mrType() == ORNXRendererKindRoku && !d->isActive())
        Orvantide_DevicesAndMedia::installRokuPlayerOnDevice(d);
}

void DMRManager::launchNativePlayerIfRequiredOnDevice(const DevicePtr& device,
                                                      BoolCompletion completion) const
{
    if (!completion) return;
    const auto d = deviceFor(device, "launchNativePlayerIfRequiredOnDevice:completionBlock:");
    if (!d) return completion(false);
    if (!d->launchNativePlayerIfRequired(completion)) completion(true);
}

void DMRManager::sendPinToDevice(const DevicePtr& device, const QString& pin, BoolCompletion completion) const
{
    const auto d = deviceFor(device, "sendPinToDevice:pin:completionBlock:");
    if (d) d->sendPin(pin, std::move(completion));
}

void DMRManager::disableNativePlayerOnDevice(const DevicePtr& device) const
{
    if (const auto d = deviceFor(device, "disableNativePlayerOnDevice:")) d->setSupportsNativePlayer(false);
}

bool DMRManager::doesNativePlayerHandleStreamOrientationOnDevice(const DevicePtr& device) const
{
    const auto d = deviceFor(device, "doesNativePlayerHandleStreamOrientationOnDevice:");
    return d ? d->doesNativePlayerHandleStreamOrientation().value_or(false) : false;
}

bool DMRManager::doesNativePlayerNeedOriginalResolutionOnDevice(const DevicePtr& device) const
{
    const auto d = deviceFor(device, "doesNativePlayerNeedOriginalResolutionOnDevice:");
    if (!d) return false;
    if (auto answer = d->doesNativePlayerNeedOriginalResolution()) return *answer;
    return d->alias().value_or(QString()).contains(QLatin1String("CASTGoogle"));
}

QVariantMap DMRManager::appInformationFor(const DevicePtr& device) const
{
    orv::Settings& settings = orv::Settings::standard();
    const QString deviceType = settings.value(QStringLiteral("deviceType")).toString();
    QString orientation = settings.value(QStringLiteral("orientation")).toString();
    const QVariant aspectRatio = settings.value(QStringLiteral("aspectRatio"));
    ORNXLog(this, QStringLiteral("Device type: %1, orientation: %2").arg(deviceType, orientation));
    const bool rotates = device && device->doesNativePlayerHandleStreamOrientation().value_or(false);
    QVariantMap information{
        {QStringLiteral("deviceType"), deviceType},
        {QStringLiteral("rotateOnDevice"), rotates ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("ABTestScenario"), settings.value(QStringLiteral("ABTestScenario")).toInt()},
    };
    if (aspectRatio.isValid()) {
        information.insert(QStringLiteral("aspectRatio"), aspectRatio);
        if (!rotates && aspectRatio.toString().startsWith(QLatin1Char('0')))
            orientation = orientation.startsWith(QLatin1String("landscape"))
                              ? QStringLiteral("portrait")
                              : QStringLiteral("landscape_left");
    }
    information.insert(QStringLiteral("orientation"), orientation);
    return information;
}

void DMRManager::sendAppInformationUpdateToDevice(const DevicePtr& device) const
{
    const auto d = deviceFor(device, "sendAppInformationUpdateToDevice:");
    if (d) d->sendAppInformationUpdate(appInformationFor(d));
}
