#include "ORNXModel/renderers/ORNXRendererDevice.h"

#include <QUrl>
#include <vector>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/ORNXCodec.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"

namespace {

const QString kNil = QStringLiteral("nil");

bool containsIgnoringCase(const std::optional<QString>& text, const QString& part)
{
    return text && text->contains(part, Qt::CaseInsensitive);
}

bool equalsIgnoringCase(const std::optional<QString>& text, const QString& other)
{
    return text && text->compare(other, Qt::CaseInsensitive) == 0;
}

// The first word of a name split at blanks and tabs (an empty word when it starts with one).
std::optional<QString> firstWord(const std::optional<QString>& name)
{
    if (!name) return std::nullopt;
    for (qsizetype i = 0; i < name->size(); ++i) {
        const QChar c = name->at(i);
        if (c == QLatin1Char('\t') || c.category() == QChar::Separator_Space) return name->left(i);
    }
    return *name;
}

QString yesNo(bool flag)
{
    return flag ? QStringLiteral("yes") : QStringLiteral("no");
}

QString quoted(const std::optional<QString>& text)
{
    return QLatin1Char('"') + text.value_or(QStringLiteral("(null)")) + QLatin1Char('"');
}

}  // namespace

ORNXRendererDevice::ORNXRendererDevice()
{
    if (auto any = ORNXCodec::anyCodec()) supportedCodecs_.push_back(std::move(any));
}

ORNXRendererDevice::ORNXRendererDevice(const std::optional<QString>& friendlyName,
                                       const std::optional<QString>& modelName,
                                       const std::optional<QString>& modelNumber,
                                       const std::optional<QString>& location,
                                       const std::optional<QString>& uuid,
                                       const std::optional<QString>& iconURL)
    : ORNXRendererDevice()
{
    // Plain stores: virtual setters are not dispatched to subclasses during construction.
    ORNXRendererDevice::setFriendlyName(friendlyName);
    {
        std::lock_guard lock(mutex_);
        modelName_ = modelName;
        modelNumber_ = modelNumber;
        iconURL_ = iconURL;
        supportsNativeHLS_ = true;
        connectionPermissionState_ = kNoConnectionPermissionState;
    }
    ORNXRendererDevice::setUuid(uuid);
    ORNXRendererDevice::setLocation(location);
}

ORNXRendererDevice::~ORNXRendererDevice() = default;

std::shared_ptr<ORNXRendererDevice> ORNXRendererDevice::currentDevice()
{
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    return registry ? registry->currentDevice() : nullptr;
}

// ---- Stored fields

#define ORNX_GETTER(Type, getter, field)    \
    Type ORNXRendererDevice::getter() const \
    {                                       \
        std::lock_guard lock(mutex_);       \
        return field;                       \
    }
#define ORNX_SETTER(Type, setter, field)        \
    void ORNXRendererDevice::setter(Type value) \
    {                                           \
        std::lock_guard lock(mutex_);           \
        field = value;                          \
    }

using OptText = const std::optional<QString>&;

ORNX_GETTER(std::optional<QString>, name, friendlyName_)
ORNX_GETTER(ORNXCodecList, supportedCodecs, supportedCodecs_)
ORNX_SETTER(const ORNXCodecList&, setSupportedCodecs, supportedCodecs_)
ORNX_GETTER(std::optional<QStringList>, supportedContainers, supportedContainers_)
ORNX_SETTER(const std::optional<QStringList>&, setSupportedContainers, supportedContainers_)
ORNX_GETTER(std::optional<QStringList>, supportedProtocols, supportedProtocols_)
ORNX_SETTER(const std::optional<QStringList>&, setSupportedProtocols, supportedProtocols_)
ORNX_GETTER(std::optional<QString>, friendlyName, friendlyName_)
ORNX_GETTER(std::optional<QString>, modelName, modelName_)
ORNX_SETTER(OptText, setModelName, modelName_)
ORNX_GETTER(std::optional<QString>, modelDescription, modelDescription_)
ORNX_SETTER(OptText, setModelDescription, modelDescription_)
ORNX_GETTER(std::optional<QString>, uuid, uuid_)
ORNX_SETTER(OptText, setUuid, uuid_)
ORNX_GETTER(std::optional<QString>, manufacturer, manufacturer_)
ORNX_SETTER(OptText, setManufacturer, manufacturer_)
ORNX_GETTER(bool, canControlVolume, canControlVolume_)
ORNX_SETTER(bool, setCanControlVolume, canControlVolume_)
ORNX_GETTER(bool, canMute, canMute_)
ORNX_SETTER(bool, setCanMute, canMute_)
ORNX_GETTER(std::optional<QString>, alias, alias_)
ORNX_SETTER(OptText, setAlias, alias_)
ORNX_GETTER(std::optional<QString>, host, host_)
ORNX_SETTER(OptText, setHost, host_)
ORNX_SETTER(int32_t, setMrType, mrType_)
ORNX_SETTER(bool, setIsActive, isActive_)
ORNX_GETTER(std::optional<QString>, resolution, resolution_)
ORNX_SETTER(OptText, setResolution, resolution_)
ORNX_GETTER(std::optional<QString>, productCap, productCap_)
ORNX_SETTER(OptText, setProductCap, productCap_)
ORNX_GETTER(bool, isCurrentDevice, isCurrentDevice_)
ORNX_SETTER(bool, setIsCurrentDevice, isCurrentDevice_)
ORNX_SETTER(bool, setSupportsNativeHLS, supportsNativeHLS_)
ORNX_GETTER(std::optional<QString>, location, location_)
ORNX_GETTER(double, playbackAccelerationMarginSec, playbackAccelerationMarginSec_)
ORNX_SETTER(double, setPlaybackAccelerationMarginSec, playbackAccelerationMarginSec_)
ORNX_GETTER(int32_t, connectionPermissionState, connectionPermissionState_)
ORNX_GETTER(std::optional<QString>, iconURL, iconURL_)
ORNX_SETTER(OptText, setIconURL, iconURL_)
ORNX_GETTER(std::optional<QString>, applicationURL, applicationURL_)
ORNX_SETTER(OptText, setApplicationURL, applicationURL_)
ORNX_GETTER(std::optional<QString>, modelNumber, modelNumber_)
ORNX_SETTER(OptText, setModelNumber, modelNumber_)
ORNX_GETTER(std::optional<QString>, manufacturerURL, manufacturerURL_)
ORNX_SETTER(OptText, setManufacturerURL, manufacturerURL_)
ORNX_GETTER(std::optional<QString>, modelURL, modelURL_)
ORNX_SETTER(OptText, setModelURL, modelURL_)
ORNX_GETTER(std::optional<QString>, shortName, shortName_)
ORNX_GETTER(uint64_t, priority, priority_)
ORNX_SETTER(uint64_t, setPriority, priority_)
ORNX_SETTER(bool, setNeedsProxy, needsProxy_)
ORNX_GETTER(bool, useRenderingControlService, useRenderingControlService_)
ORNX_SETTER(bool, setUseRenderingControlService, useRenderingControlService_)
ORNX_GETTER(bool, hasReceivedServicesData, hasReceivedServicesData_)
ORNX_SETTER(bool, setHasReceivedServicesData, hasReceivedServicesData_)
ORNX_SETTER(int32_t, setMaxDLNAURLLength, maxDLNAURLLength_)

#undef ORNX_GETTER
#undef ORNX_SETTER

// ---- Setters with side effects

void ORNXRendererDevice::setFriendlyName(const std::optional<QString>& friendlyName)
{
    std::lock_guard lock(mutex_);
    if (friendlyName_ == friendlyName) return;
    friendlyName_ = friendlyName;
    shortName_ = firstWord(friendlyName);
}

void ORNXRendererDevice::setLocation(const std::optional<QString>& location)
{
    std::lock_guard lock(mutex_);
    if (location_ == location) return;
    location_ = location;
    host_.reset();
    if (location) {
        const QUrl url(*location, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) host_ = url.host();
    }
}

void ORNXRendererDevice::setConnectionPermissionState(int32_t state)
{
    std::vector<std::shared_ptr<PermissionStateObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        connectionPermissionState_ = state;
        for (const auto& [token, observer] : permissionObservers_) observers.push_back(observer);
    }
    for (const auto& observer : observers) (*observer)(state);
}

uint64_t ORNXRendererDevice::addConnectionPermissionStateObserver(PermissionStateObserver observer)
{
    std::lock_guard lock(mutex_);
    const uint64_t token = nextObserverToken_++;
    permissionObservers_[token] = std::make_shared<PermissionStateObserver>(std::move(observer));
    return token;
}

void ORNXRendererDevice::removeConnectionPermissionStateObserver(uint64_t token)
{
    std::lock_guard lock(mutex_);
    permissionObservers_.erase(token);
}

// ---- Computed getters (the order of the tests is part of each rule)

int32_t ORNXRendererDevice::mrType() const
{
    return uuid() == kThisComputerUUID ? ORNXRendererKindThisComputer : ORNXRendererKindDLNA;
}

bool ORNXRendererDevice::isIOSDevice() const
{
    return uuid() == kThisComputerUUID;
}

bool ORNXRendererDevice::isActive() const
{
    return true;
}

bool ORNXRendererDevice::supportsNativeHLS() const
{
    if (containsIgnoringCase(productCap(), QStringLiteral("TIZEN"))) return true;
    if (equalsIgnoringCase(alias(), QStringLiteral("FireTV"))) return true;
    std::lock_guard lock(mutex_);
    return supportsNativeHLS_;
}

int32_t ORNXRendererDevice::maxDLNAURLLength() const
{
    if (containsIgnoringCase(productCap(), QStringLiteral("TIZEN"))) return kTizenMaxDLNAURLLength;
    std::lock_guard lock(mutex_);
    return maxDLNAURLLength_;
}

bool ORNXRendererDevice::needsProxy() const
{
    if (containsIgnoringCase(productCap(), QStringLiteral("TIZEN"))) return false;
    const auto currentAlias = alias();
    if (containsIgnoringCase(currentAlias, QStringLiteral("FIRETV"))) return false;
    // Televisions whose players fail on our server's responses unless they go through the proxy.
    static const QStringList proxiedAliases = {
        QStringLiteral("SAMSUNG"), QStringLiteral("PANASONICTV"), QStringLiteral("IPIMediaRenderer"),
        QStringLiteral("SharpTV"), QStringLiteral("ToshibaTV"),   QStringLiteral("TCLTV"),
        QStringLiteral("SONYTV"),  QStringLiteral("LGDLNATV"),
    };
    for (const QString& part : proxiedAliases)
        if (containsIgnoringCase(currentAlias, part)) return true;
    std::lock_guard lock(mutex_);
    return needsProxy_;
}

bool ORNXRendererDevice::matchesUUID(const QString& other) const
{
    const auto own = uuid();
    return own && *own == other;
}

// ---- Descriptions

QString ORNXRendererDevice::nullToString(const std::optional<QString>& text)
{
    return text.value_or(kNil);
}

std::optional<QString> ORNXRendererDevice::nilOrString(const std::optional<QString>& text)
{
    if (!text || *text == kNil) return std::nullopt;
    return text;
}

QVariantMap ORNXRendererDevice::descriptionDict() const
{
    QVariantMap dict;
    dict.insert(QStringLiteral("class"), ornxlog_detail::className(typeid(*this)));
    dict.insert(QStringLiteral("friendlyName"), nullToString(friendlyName()));
    dict.insert(QStringLiteral("modelName"), nullToString(modelName()));
    dict.insert(QStringLiteral("modelNumber"), nullToString(modelNumber()));
    dict.insert(QStringLiteral("location"), nullToString(location()));
    dict.insert(QStringLiteral("iconURL"), nullToString(iconURL()));
    dict.insert(QStringLiteral("alias"), nullToString(alias()));
    dict.insert(QStringLiteral("uuid"), nullToString(uuid()));
    dict.insert(QStringLiteral("manufacturer"), nullToString(manufacturer()));
    dict.insert(QStringLiteral("modelURL"), nullToString(modelURL()));
    dict.insert(QStringLiteral("modelDescription"), nullToString(modelDescription()));
    dict.insert(QStringLiteral("shortName"), nullToString(shortName()));
    dict.insert(QStringLiteral("host"), nullToString(host()));
    dict.insert(QStringLiteral("priority"), QString::number(priority()));
    dict.insert(QStringLiteral("needsProxy"), yesNo(needsProxy()));
    dict.insert(QStringLiteral("resolution"), nullToString(resolution()));
    dict.insert(QStringLiteral("name"), nullToString(name()));
    dict.insert(QStringLiteral("useRenderingControlService"), yesNo(useRenderingControlService()));
    dict.insert(QStringLiteral("canControlVolume"), yesNo(canControlVolume()));
    dict.insert(QStringLiteral("canMute"), yesNo(canMute()));
    dict.insert(QStringLiteral("hasReceivedServicesData"), yesNo(hasReceivedServicesData()));
    return dict;
}

QString ORNXRendererDevice::description() const
{
    std::optional<QString> storedName, storedModel, storedLocation, storedManufacturer, storedManufacturerURL,
        storedModelURL;
    {
        std::lock_guard lock(mutex_);
        storedName = friendlyName_;
        storedModel = modelName_;
        storedLocation = location_;
        storedManufacturer = manufacturer_;
        storedManufacturerURL = manufacturerURL_;
        storedModelURL = modelURL_;
    }
    return QStringLiteral(
               "ORNXRendererDevice {friendlyName=%1, modelName=%2, UUID=%3, location=%4, "
               "manufacturer=%5, manufacturerURL=%6, modelURL=%7}")
        .arg(quoted(storedName), quoted(storedModel), uuid().value_or(QStringLiteral("(null)")),
             storedLocation.value_or(QStringLiteral("(null)")), quoted(storedManufacturer),
             quoted(storedManufacturerURL), quoted(storedModelURL));
}
