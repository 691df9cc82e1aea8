#include "ORNXCommon/WebServiceAccess/ORNXPairResponseParser.h"

std::shared_ptr<ORNXPairParser> ORNXPairResponseParser::pairParser()
{
    if (!pairParser_) pairParser_ = std::make_shared<ORNXPairParser>();
    return pairParser_;
}

std::shared_ptr<ORNXElementParser> ORNXPairResponseParser::parserForReturnType(const QString& type)
{
    if (type == QLatin1String("orvant.model.Pair")) return pairParser();
    return nullptr;
}
