#include "ORNXCommon/WebServiceAccess/ORNXPair.h"

#include "ORNXCommon/ORNXArrayAdditions.h"

QString ORNXPair::description() const
{
    return QStringLiteral("Pair (%1, %2)")
        .arg(ORNXArrayAdditions::describe(one_), ORNXArrayAdditions::describe(two_));
}
