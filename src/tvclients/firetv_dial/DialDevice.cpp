#include "tvclients/firetv_dial/DialDevice.h"

#include <QUrl>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXSDKFacade.h"

std::shared_ptr<DialDevice> DialDevice::create(const std::shared_ptr<ORNXRendererDevice>& source,
                                               std::weak_ptr<DialDeviceDelegate> delegate)
{
    std::shared_ptr<DialDevice> device(new DialDevice(std::move(delegate)));
    device->url_ = source->location();
    device->copyDescription(*source);
    device->setUuid(source->uuid());
    device->appUrl_ = source->applicationURL();
    device->setApplicationURL(source->applicationURL());
    const auto features = ORNXSDKFacade::hostFeatures();
    device->dialAppName_ = features ? features->FireTVDialID() : QString();
    device->assignAlias();
    return device;
}

QString DialDevice::aliasFor(const std::optional<QString>& manufacturer,
                             const std::optional<QString>& modelName)
{
    const bool fireTV =
        manufacturer == QLatin1String("Amazon") && modelName && modelName->contains(QLatin1String("AFT"));
    return fireTV ? QStringLiteral("FIRETVDIAL") : QStringLiteral("DIAL");
}

void DialDevice::assignAlias()
{
    setAlias(aliasFor(manufacturer(), modelName()));
}

QString DialDevice::ipAddress() const
{
    return url_ ? QUrl(*url_).host() : QString();
}

QVariantMap DialDevice::descriptionDict() const
{
    return {{QStringLiteral("url"), url_.value_or(QStringLiteral("nil"))},
            {QStringLiteral("isActiveDialDevice"),
             isActiveDialDevice() ? QStringLiteral("yes") : QStringLiteral("no")},
            {QStringLiteral("super"), ORNXRendererDevice::descriptionDict()}};
}
