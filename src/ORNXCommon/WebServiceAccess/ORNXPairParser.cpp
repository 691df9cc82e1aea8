#include "ORNXCommon/WebServiceAccess/ORNXPairParser.h"

void ORNXPairParser::didParseChildElement(ORNXElementParser& child)
{
    if (child.elementName() == QLatin1String("one"))
        pair_.setOne(child.characters());
    else if (child.elementName() == QLatin1String("two"))
        pair_.setTwo(child.characters());
}
