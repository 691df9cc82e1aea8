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
    if (auto any = ORNXCodec::anyCodec())
        fields_.put(&Fields::supportedCodecs, ORNXCodecList{std::move(any)});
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
    fields_.with([&](Fields& f) {
        f.modelName = modelName;
        f.modelNumber = modelNumber;
        f.iconURL = iconURL;
        f.supportsNativeHLS = true;
        f.connectionPermissionState = kNoConnectionPermissionState;
    });
    ORNXRendererDevice::setUuid(uuid);
    ORNXRendererDevice::setLocation(location);
}

ORNXRendererDevice::~ORNXRendererDevice() = default;

std::shared_ptr<ORNXRendererDevice> ORNXRendererDevice::currentDevice()
{
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    return registry ? registry->currentDevice() : nullptr;
}

// ---- Setters with side effects

void ORNXRendererDevice::setFriendlyName(const Text& friendlyName)
{
    fields_.with([&](Fields& f) {
        if (f.friendlyName == friendlyName) return;
        f.friendlyName = friendlyName;
        f.shortName = firstWord(friendlyName);
    });
}

void ORNXRendererDevice::setLocation(const Text& location)
{
    Text host;
    if (location) {
        const QUrl url(*location, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) host = url.host();
    }
    fields_.with([&](Fields& f) {
        if (f.location == location) return;
        f.location = location;
        f.host = host;
    });
}

void ORNXRendererDevice::setConnectionPermissionState(int32_t state)
{
    fields_.put(&Fields::connectionPermissionState, state);
    const auto observers = observers_.read([](const Observers& o) {
        std::vector<std::shared_ptr<PermissionStateObserver>> all;
        for (const auto& [token, observer] : o.byToken) all.push_back(observer);
        return all;
    });
    for (const auto& observer : observers) (*observer)(state);
}

uint64_t ORNXRendererDevice::addConnectionPermissionStateObserver(PermissionStateObserver observer)
{
    auto shared = std::make_shared<PermissionStateObserver>(std::move(observer));
    return observers_.with([&](Observers& o) {
        const uint64_t token = o.nextToken++;
        o.byToken[token] = std::move(shared);
        return token;
    });
}

void ORNXRendererDevice::removeConnectionPermissionStateObserver(uint64_t token)
{
    observers_.with([token](Observers& o) { o.byToken.erase(token); });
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

bool ORNXRendererDevice::supportsNativeHLS() const
{
    if (containsIgnoringCase(productCap(), QStringLiteral("TIZEN"))) return true;
    if (equalsIgnoringCase(alias(), QStringLiteral("FireTV"))) return true;
    return field(&Fields::supportsNativeHLS);
}

int32_t ORNXRendererDevice::maxDLNAURLLength() const
{
    if (containsIgnoringCase(productCap(), QStringLiteral("TIZEN"))) return kTizenMaxDLNAURLLength;
    return field(&Fields::maxDLNAURLLength);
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
    return field(&Fields::needsProxy);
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
    const Fields stored = fields_.snapshot();
    return QStringLiteral(
               "ORNXRendererDevice {friendlyName=%1, modelName=%2, UUID=%3, location=%4, "
               "manufacturer=%5, manufacturerURL=%6, modelURL=%7}")
        .arg(quoted(stored.friendlyName), quoted(stored.modelName), uuid().value_or(QStringLiteral("(null)")),
             stored.location.value_or(QStringLiteral("(null)")), quoted(stored.manufacturer),
             quoted(stored.manufacturerURL), quoted(stored.modelURL));
}

void ORNXRendererDevice::copyDescription(const ORNXRendererDevice& source)
{
    setLocation(source.location());
    setFriendlyName(source.friendlyName());
    setModelName(source.modelName());
    setModelNumber(source.modelNumber());
    setModelDescription(source.modelDescription());
    setModelURL(source.modelURL());
    setManufacturer(source.manufacturer());
    setManufacturerURL(source.manufacturerURL());
}
