// A response parser whose returns are pairs ("orvant.model.Pair"); a return of any other
// type stops the parse.
#pragma once
#include "ORNXCommon/WebServiceAccess/ORNXPairParser.h"
#include "ORNXCommon/WebServiceAccess/WebMethodResponseParser.h"

class ORNXPairResponseParser : public WebMethodResponseParser {
public:
    using WebMethodResponseParser::WebMethodResponseParser;
    std::shared_ptr<ORNXPairParser> pairParser();
    std::shared_ptr<ORNXElementParser> parserForReturnType(const QString& type) override;

private:
    std::shared_ptr<ORNXPairParser> pairParser_;
};
