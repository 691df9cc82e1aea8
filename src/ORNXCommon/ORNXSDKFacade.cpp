#include "ORNXCommon/ORNXSDKFacade.h"

#include "platform/Guarded.h"

namespace {
// Never destroyed: threads may still read the facade while the process exits.
orv::Guarded<std::shared_ptr<ORNXSDKFacade>>& slot()
{
    static auto* installed = new orv::Guarded<std::shared_ptr<ORNXSDKFacade>>();
    return *installed;
}
}  // namespace

std::shared_ptr<ORNXSDKFacade> ORNXSDKFacade::installed()
{
    return slot().snapshot();
}

void ORNXSDKFacade::install(std::shared_ptr<ORNXSDKFacade> facade)
{
    slot().set(std::move(facade));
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
