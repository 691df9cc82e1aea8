#include "dlna/UPnPManager.h"

#include "ORNXCommon/ORNXBundleInfo.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXLogger.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXUPnPConstants.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "dlna/ORNXUPnPLibrary.h"

namespace {
struct TokenRule {
    const char* identifierPart;
    const char* token;
};
// Tested in this order; the first part the bundle identifier contains (case-sensitive) wins.
constexpr TokenRule kTokenRules[] = {
    {"net.marrowapps.tessaview", "Tessaview"},
    {"net.marrowapps.clipmarrowmac", "Clipmarrow"},
    {"net.marrowapps.Snapmarrow", "Snapmarrow"},
    {"net.marrowapps.festmarrowios", "Festmarrow"},
};
}  // namespace

UPnPManager::UPnPManager()
    : ctrlPoint_(ORNXUPnPCtrlPoint::create()),
      mediaController_(std::make_unique<ORNXMediaController>(ctrlPoint_))
{
    ctrlPoint_->AddListener(mediaController_.get());
}

UPnPManager::~UPnPManager()
{
    StopUPnP();
    ORNXUPnPLibrary::instance().stop();  // no action answer reaches the bridge after this
}

QString UPnPManager::userAgentToken(const QString& bundleIdentifier)
{
    for (const auto& rule : kTokenRules)
        if (bundleIdentifier.contains(QLatin1String(rule.identifierPart))) return QLatin1String(rule.token);
    return QStringLiteral("Orvantide");
}

QStringList UPnPManager::rendererSearchTargets()
{
    return {QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1"), QStringLiteral("upnp:rootdevice"),
            QStringLiteral("roku:ecp"), QStringLiteral("urn:dial-multiscreen-org:device:dial:1")};
}

bool UPnPManager::StartUPnP(const QString& interfaceAddress)
{
    ORNXUPnPConstants::SetDefaultUserAgent(userAgentToken(ORNXBundleInfo::bundleIdentifier()));
    // Straight to the console, as the stack's own start-up line.
    ORNXLogger::instance().systemLogEntry(
        QStringLiteral("Custom User Agent [%1]").arg(ORNXUPnPConstants::GetDefaultUserAgent()));
    address_.set(interfaceAddress);
    // The library first: it binds the SSDP port without sharing; our sockets share it.
    // Without the library no action goes out, so discovery waits for it as well: a device
    // found meanwhile would be offered and then fail everything asked of it.
    if (!ORNXUPnPLibrary::instance().start(interfaceAddress)) {
        ctrlPoint_->Stop();
        return false;
    }
    if (!ctrlPoint_->Start(interfaceAddress)) return false;
    mediaController_->RetryProtocolInfoAfterLibraryStart();
    return true;
}

bool UPnPManager::isStarted() const
{
    return ctrlPoint_->isStarted() && ORNXUPnPLibrary::instance().isStarted();
}

void UPnPManager::StopUPnP()
{
    ctrlPoint_->Stop();
}

void UPnPManager::SearchRenderers()
{
    for (const QString& target : rendererSearchTargets()) ctrlPoint_->Search(target, kSearchMx);
}

void UPnPManager::SearchMediaServers()
{
    ctrlPoint_->Search(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), kSearchMx);
}

void UPnPManager::InspectDeviceAt(const QString& url, const QString& uuid, std::function<void(bool)> done)
{
    if (url.isEmpty() || uuid.isEmpty()) return;
    ctrlPoint_->InspectDevice(QUrl(url), uuid, ORNXUPnPConstants::GetDefaultDeviceLease(), std::move(done));
}
