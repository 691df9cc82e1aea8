#include "ORNXCommon/ORNXFetchPolicy.h"

bool ORNXFetchPolicy::allowsURL(const QUrl& url) const
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return !httpsOnly && url.scheme() == QLatin1String("http");
}

bool ORNXFetchPolicy::allowsRedirect(const QUrl& from, const QUrl& to) const
{
    if (!allowsURL(to)) return false;
    const bool downgrade = from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http");
    return !downgrade || allowsDowngrade;
}
