// The concrete calls of the maker's web service, configured but not yet performed, and the
// service's base address (see ORNXEndpoints::kWebServiceHostSetting).
#pragma once
#include "ORNXCommon/WebServiceAccess/ORNXWebMethodCall.h"

class ORNXRendererDescriptionRecord;

class ORNXDLNAWebMethodCall : public ORNXWebMethodCall {
public:
    using ORNXWebMethodCall::ORNXWebMethodCall;

    // POST "DeviceDirectory/addDeviceSDK" with the renderer's description; pair results.
    static std::shared_ptr<ORNXDLNAWebMethodCall> addDeviceSDK(
        const ORNXRendererDescriptionRecord& description);
    // GET "UserDirectory/getPlistByVersion" with "version" = "9999".
    static std::shared_ptr<ORNXDLNAWebMethodCall> getRendererCapabilities();
    // GET of the service root without parameters or parser (the argument is not used).
    static std::shared_ptr<ORNXDLNAWebMethodCall> sendLog(const QVariant& unused = QVariant());

    void perform() override;
    QString webServiceURL() const override;

private:
    static std::shared_ptr<ORNXDLNAWebMethodCall> make(const QString& name, ParserFactory parserClass);
};
