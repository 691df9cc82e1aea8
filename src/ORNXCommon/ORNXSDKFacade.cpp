#include "ORNXCommon/ORNXSDKFacade.h"

#include "platform/Installed.h"

namespace {
using Slot = orv::Installed<std::shared_ptr<ORNXSDKFacade>>;
}  // namespace

std::shared_ptr<ORNXSDKFacade> ORNXSDKFacade::installed()
{
    return Slot::get();
}

void ORNXSDKFacade::install(std::shared_ptr<ORNXSDKFacade> facade)
{
    Slot::set(std::move(facade));
}

std::shared_ptr<OrvantideDelegate> ORNXSDKFacade::hostDelegate()
{
    const auto facade = installed();
    return facade ? facade->delegate() : nullptr;
}

std::shared_ptr<FeatureProtocol> ORNXSDKFacade::hostFeatures()
{
    const auto facade = installed();
    return facade ? facade->features() : nullptr;
}

QString ORNXSDKFacade::serverURL()
{
    const auto facade = installed();
    return facade ? facade->HttpServerURL() : QString();
}
