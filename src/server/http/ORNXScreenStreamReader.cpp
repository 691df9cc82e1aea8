#include "server/http/ORNXScreenStreamReader.h"

#include "ORNXCommon/ORNXSDKFacade.h"

ORNXScreenStreamReader::ORNXScreenStreamReader(std::shared_ptr<ORNXHLSClientContext> context)
    : clientContext_(std::move(context))
{
}

bool ORNXScreenStreamReader::readDataOfLength(uint64_t length, OrvantideDelegate::TSDataCompletion completion)
{
    const auto host = ORNXSDKFacade::hostDelegate();
    return host && host->readDataOfLength(length, std::move(completion));
}

bool ORNXScreenStreamReader::resetStream()
{
    const auto host = ORNXSDKFacade::hostDelegate();
    return host && host->resetStream();
}

bool ORNXScreenStreamReader::isIdle()
{
    const auto host = ORNXSDKFacade::hostDelegate();
    return host && host->isIdle().value_or(false);
}
