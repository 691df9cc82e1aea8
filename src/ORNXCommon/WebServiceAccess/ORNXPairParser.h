// The parser of a returned pair: children "one" and "two" give its two values.
#pragma once
#include "ORNXCommon/WebServiceAccess/ORNXElementParser.h"
#include "ORNXCommon/WebServiceAccess/ORNXPair.h"

class ORNXPairParser : public ORNXElementParser {
public:
    void newElement() override { pair_ = ORNXPair(); }
    void didParseChildElement(ORNXElementParser& child) override;
    QVariant parsedObject() const override { return QVariant::fromValue(pair_); }

private:
    ORNXPair pair_;
};
