#include "ORNXCommon/ORNXNetworkIndicator.h"

#include "ORNXCommon/ORNXCore.h"

void ORNXNetworkIndicator::Show()
{
    ORNXCore::ornxCore().didStartNetworkActivity();
}

void ORNXNetworkIndicator::Hide()
{
    ORNXCore::ornxCore().didStopNetworkActivity();
}
