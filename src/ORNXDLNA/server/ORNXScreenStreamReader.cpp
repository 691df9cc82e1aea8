#include "ORNXDLNA/server/ORNXScreenStreamReader.h"

#include "facade/Orvantide.h"

ORNXScreenStreamReader::ORNXScreenStreamReader(std::shared_ptr<ORNXHLSClientContext> context)
    : clientContext_(std::move(context))
{
}

bool ORNXScreenStreamReader::readDataOfLength(uint64_t length, OrvantideDelegate::TSDataCompletion completion)
{
    const auto host = Orvantide::delegate();
    return host && host->readDataOfLength(length, std::move(completion));
}

void ORNXScreenStreamReader::resetStream()
{
    if (const auto host = Orvantide::delegate()) host->resetStream();
}

bool ORNXScreenStreamReader::isIdle()
{
    const auto host = Orvantide::delegate();
    return host && host->isIdle().value_or(false);
}
