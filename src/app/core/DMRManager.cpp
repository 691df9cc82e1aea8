#include "app/core/DMRManager.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "app/core/AppDelegate.h"
#include "app/core/DevicesAndMediaLink.h"
#include "app/core/Features.h"
#include "capture/AudioDriverManager.h"
#include "capture/DevicesAndMedia.h"
#include "capture/MirroringEngine.h"
#include "facade/Orvantide.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/Check.h"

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

void DMRManager::start()
{
    ORNX_DCHECK_ON_MAIN();
    if (started_) return;
    started_ = true;
    AudioDriverManager::setApplicationSupportDirectoryProvider(&AppDelegate::applicationSupportDirectory);
    const auto engine = MirroringEngine::sharedInstance();
    ORNXLog(this, QStringLiteral("Not In Extension"));
    Orvantide::setExtension(false);
    Orvantide::startWithDelegate(engine, std::make_shared<Features>());
}

std::shared_ptr<ORNXRendererDevice> DMRManager::currentDevice() const
{
    return currentDevice_.snapshot();
}

void DMRManager::setCurrentDevice(std::shared_ptr<ORNXRendererDevice> device)
{
    currentDevice_.set(std::move(device));  // the old device is released after the lock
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
