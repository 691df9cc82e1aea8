// Receiver of a redirect follower's result, called on the thread that started it.
#pragma once
#include <QUrl>

#include "ORNXCommon/ORNXURLError.h"

class ORNXRedirectFollower;

class RedirectFollowerDelegate {
public:
    virtual ~RedirectFollowerDelegate() = default;
    virtual void redirectFollowerFoundDestinationURL(ORNXRedirectFollower& follower, const QUrl& url) = 0;
    virtual void redirectFollowerFailedWithError(ORNXRedirectFollower& follower,
                                                 const ORNXURLError& error) = 0;
};
