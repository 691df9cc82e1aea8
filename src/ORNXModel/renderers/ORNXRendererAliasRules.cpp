#include "ORNXModel/renderers/ORNXRendererAliasRules.h"

#include "ORNXCommon/ORNXRegex.h"
#include "ORNXModel/renderers/ORNXCapabilityTables.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"

namespace {

using Text = std::optional<QString>;

bool equals(const Text& text, const QString& other)
{
    return text && *text == other;
}

bool containsIgnoringCase(const Text& text, const QString& part)
{
    return text && text->contains(part, Qt::CaseInsensitive);
}

bool startsWith(const Text& text, const QString& prefix)
{
    return text && text->startsWith(prefix);
}

// Philips model numbers in friendly names, such as "55PUS7303/12".
const QString kPhilipsModelNumberPattern = QStringLiteral("[0-9]{2}[A-Z]{3}[0-9]{4}/[0-9]{2}");

const QString kPhilipsModelName = QStringLiteral("NMR");
const QString kPanasonicModelName = QStringLiteral("Panasonic VIErA");
const QString kSharpModelName = QStringLiteral("AQUOS LC-99Z");

// Steps 2 to 11: rules on the description fields. Each match stores its alias and the next
// rule sees it.
void applyDescriptionRules(ORNXRendererDevice& device)
{
    using R = ORNXRendererAliasRules;
    const Text friendlyName = device.friendlyName();
    const Text modelName = device.modelName();
    const Text modelNumber = device.modelNumber();
    const Text modelDescription = device.modelDescription();
    const Text manufacturer = device.manufacturer();
    const Text manufacturerURL = device.manufacturerURL();
    const Text modelURL = device.modelURL();
    const auto store = [&device](const QString& alias) { device.setAlias(alias); };

    // The maker's own receiver apps (the Fire TV family keeps its own aliases).
    const Text alias = device.alias();
    if (equals(manufacturer, QStringLiteral("Orvantide BV")) &&
        !(alias && R::fireTVAliases().contains(*alias)))
        store(QStringLiteral("ANDROIDTV"));

    if (equals(device.alias(), QStringLiteral("CAST")) && equals(manufacturer, QStringLiteral("Google Inc.")))
        store(QStringLiteral("CASTGoogle"));

    const QString empty = QLatin1String("");
    if (equals(modelName, QStringLiteral("HisenseRenderer")) ||
        equals(manufacturer, QStringLiteral("Hisense")) || equals(manufacturerURL, R::kHisenseURL) ||
        equals(modelURL, R::kHisenseURL) || equals(modelName, QStringLiteral("Renderer")) ||
        equals(friendlyName, QStringLiteral("Smart TV")) || equals(modelName, QStringLiteral("TVRenderer")) ||
        (equals(friendlyName, QStringLiteral("Living Room TV")) && equals(modelName, empty) &&
         equals(modelNumber, empty) && equals(manufacturer, empty)))
        store(QStringLiteral("HisenseTV"));

    const QString access = QStringLiteral("ACCESS CO., LTD.");
    if (equals(modelName, QStringLiteral("TCL Media Renderer")) ||
        equals(manufacturer, QStringLiteral("TCL")) || equals(manufacturerURL, R::kTCLURL) ||
        equals(modelURL, R::kTCLURL) ||
        (equals(modelName, QStringLiteral("NFLC SDK v1.5")) && equals(manufacturer, access)) ||
        equals(manufacturer, QStringLiteral("Novatek")))
        store(QStringLiteral("TCLTV"));

    if ((equals(manufacturer, access) && equals(manufacturerURL, R::kAccessURL) &&
         equals(modelURL, R::kAccessURL) && equals(modelDescription, QStringLiteral("IPI Media Renderer")) &&
         equals(modelName, QStringLiteral("-"))) ||
        containsIgnoringCase(friendlyName, QStringLiteral("TOSHIBA")) ||
        containsIgnoringCase(modelName, QStringLiteral("Toshiba")) ||
        equals(manufacturer, QStringLiteral("TOSHIBA")))
        store(QStringLiteral("ToshibaTV"));

    if (!containsIgnoringCase(friendlyName, QStringLiteral("PHILIPS")) &&
        equals(modelName, QStringLiteral("mediaCTRL")) && equals(modelURL, R::kMediaCtrlURL))
        store(QStringLiteral("ARCELIK"));

    if (equals(manufacturerURL, R::kMStarURL) && equals(modelURL, R::kMStarURL))
        store(QStringLiteral("SharpTV"));

    if ((equals(manufacturerURL, R::kLGURL) || equals(modelURL, R::kLGURLWithSlash) ||
         equals(manufacturer, QStringLiteral("LG Electronics"))) &&
        !equals(device.alias(), QStringLiteral("LGTVNative")))
        store(QStringLiteral("LGDLNATV"));

    if (equals(manufacturerURL, R::kSonyURL) || equals(manufacturer, QStringLiteral("Sony Corporation")))
        store(QStringLiteral("SonyTV"));

    // Philips OLED sets name themselves "OLED <size>/<region>" ("OLED 55/12").
    const QString oled = QStringLiteral("OLED");
    if (friendlyName && friendlyName->contains(oled) &&
        friendlyName->mid(friendlyName->indexOf(oled) + oled.size()).contains(QLatin1Char('/')))
        store(QStringLiteral("PhilipsTV"));
}

}  // namespace

QStringList ORNXRendererAliasRules::validAliasses()
{
    return {QStringLiteral("ROKU")};
}

QStringList ORNXRendererAliasRules::fireTVAliases()
{
    return {QStringLiteral("FireTV"),   QStringLiteral("FireTVKX"), QStringLiteral("FireTVQZ"),
            QStringLiteral("FireTVJW"), QStringLiteral("FireTVYU"), QStringLiteral("FireTVHOLB"),
            QStringLiteral("FireTVOON")};
}

std::optional<QString> ORNXRendererAliasRules::aliasForRendererDevice(ORNXRendererDevice& device,
                                                                      const ORNXCapabilityTables& tables)
{
    const Text kept = device.alias();
    if (kept && validAliasses().contains(*kept)) return kept;

    applyDescriptionRules(device);
    if (Text alias = device.alias()) return alias;

    const Text modelName = modelNameForRendererDevice(device);
    if (modelName) {
        if (const auto match = tables.aliasesByManufacturer.firstMatch(*modelName)) {
            const Text manufacturer = device.manufacturer();
            const QVariant alias = manufacturer ? match->value.toMap().value(*manufacturer) : QVariant();
            if (alias.typeId() == QMetaType::QString) return alias.toString();
        }
        if (const auto match = tables.aliases.firstMatch(*modelName)) return match->value.toString();
    }

    const Text manufacturer = device.manufacturer();
    if (containsIgnoringCase(manufacturer, QStringLiteral("Panasonic")) ||
        containsIgnoringCase(device.friendlyName(), QStringLiteral("Panasonic")))
        return QStringLiteral("PanasonicTV");
    if (containsIgnoringCase(manufacturer, QStringLiteral("SAMSUNGTV"))) return QStringLiteral("SamsungTV");
    if (containsIgnoringCase(manufacturer, QStringLiteral("Sony"))) return QStringLiteral("SonyTV");
    if (equals(device.modelDescription(), QStringLiteral("IPI Media Renderer")))
        return QStringLiteral("IPIMediaRenderer");
    return std::nullopt;
}

std::optional<QString> ORNXRendererAliasRules::modelNameForRendererDevice(const ORNXRendererDevice& device)
{
    const Text friendlyName = device.friendlyName();
    const Text modelName = device.modelName();
    const Text modelDescription = device.modelDescription();
    const Text modelURL = device.modelURL();
    const Text manufacturer = device.manufacturer();

    const QString philips = QStringLiteral("PHILIPS");
    if (containsIgnoringCase(modelDescription, philips) || containsIgnoringCase(modelURL, philips) ||
        containsIgnoringCase(manufacturer, philips))
        return kPhilipsModelName;
    const QString panasonic = QStringLiteral("PANASONIC");
    if (containsIgnoringCase(modelDescription, panasonic) || containsIgnoringCase(modelURL, panasonic) ||
        containsIgnoringCase(manufacturer, panasonic) || containsIgnoringCase(friendlyName, panasonic))
        return kPanasonicModelName;
    if (equals(modelName, QStringLiteral("-")) && equals(manufacturer, QStringLiteral("ACCESS CO.")))
        return kPanasonicModelName;
    if (equals(modelName, QStringLiteral("SmartTV")) && equals(modelURL, ORNXRendererAliasRules::kMStarURL))
        return kPanasonicModelName;
    const QString upperName = friendlyName ? friendlyName->toUpper() : QString();
    if (friendlyName && upperName.contains(QStringLiteral("TPVISION"))) return kPhilipsModelName;
    if (friendlyName &&
        ORNXRegex::findIn(kPhilipsModelNumberPattern, upperName.left(ORNXRegexPatternTable::kMaxTextLength))
            .value_or(false))
        return kPhilipsModelName;
    if ((!modelName || modelName->isEmpty()) &&
        (containsIgnoringCase(friendlyName, QStringLiteral("PHILIPS TV")) ||
         containsIgnoringCase(friendlyName, QStringLiteral("TV PHILIPS"))))
        return kPhilipsModelName;
    if (startsWith(modelName, QStringLiteral("NFLC SDK")) &&
        startsWith(friendlyName, QStringLiteral("SHARPTV")))
        return kSharpModelName;
    if (containsIgnoringCase(friendlyName, philips)) return kPhilipsModelName;
    return modelName;
}
