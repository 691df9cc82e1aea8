#include "ORNXCommon/WebServiceAccess/ORNXDLNAWebMethodCall.h"

#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/WebServiceAccess/ORNXPairResponseParser.h"
#include "ORNXCommon/WebServiceAccess/ORNXRendererDescriptionRecord.h"

std::shared_ptr<ORNXDLNAWebMethodCall> ORNXDLNAWebMethodCall::make(const QString& name,
                                                                   ParserFactory parserClass)
{
    auto call = std::make_shared<ORNXDLNAWebMethodCall>(name);
    if (parserClass) call->setResponseParserClass(std::move(parserClass));
    return call;
}

std::shared_ptr<ORNXDLNAWebMethodCall> ORNXDLNAWebMethodCall::addDeviceSDK(
    const ORNXRendererDescriptionRecord& description)
{
    auto call = make(QStringLiteral("DeviceDirectory/addDeviceSDK"),
                     [] { return std::make_shared<ORNXPairResponseParser>(); });
    call->setHTTPMethod(QStringLiteral("POST"));
    call->addParameterWithName(QStringLiteral("name"), description.modelName().value_or(QString()));
    call->addParameterWithName(QStringLiteral("version"), description.getModelNumber());
    call->addParameterWithName(QStringLiteral("type"), description.deviceType().value_or(QString()));
    call->addParameterWithName(QStringLiteral("mfc"), description.manufacturer().value_or(QString()));
    call->addParameterWithName(QStringLiteral("url"), description.modelURL().value_or(QString()));
    call->addParameterWithName(QStringLiteral("desc"), description.modelDescription().value_or(QString()));
    call->addParameterWithName(QStringLiteral("caps"), description.supportedFormats().join(QLatin1Char(',')));
    for (const QString& service : description.services())
        call->addParameterWithName(QStringLiteral("srvcs"), service);
    call->addParameterWithName(QStringLiteral("udn"), description.uuid().value_or(QString()));
    return call;
}

std::shared_ptr<ORNXDLNAWebMethodCall> ORNXDLNAWebMethodCall::getRendererCapabilities()
{
    auto call = make(QStringLiteral("UserDirectory/getPlistByVersion"),
                     [] { return std::make_shared<WebMethodResponseParser>(); });
    call->addParameterWithName(QStringLiteral("version"), QStringLiteral("9999"));
    return call;
}

std::shared_ptr<ORNXDLNAWebMethodCall> ORNXDLNAWebMethodCall::sendLog(const QVariant&)
{
    return make(QString(), nullptr);
}

QString ORNXDLNAWebMethodCall::webServiceURL() const
{
    return ORNXEndpoints::webServiceBaseURL();
}

void ORNXDLNAWebMethodCall::perform()
{
    performOnURL(webServiceURL());
}
