// Receiver of a URL connection's events, called on the thread the connection runs on.
#pragma once
#include <QByteArray>

#include "ORNXCommon/ORNXURLError.h"
#include "ORNXCommon/ORNXURLResponse.h"

class ORNXURLConnection;

class ORNXURLConnectionDelegate {
public:
    virtual ~ORNXURLConnectionDelegate() = default;
    // The final response head (after redirects), once, before any data.
    virtual void connectionDidReceiveResponse(ORNXURLConnection&, const ORNXURLResponse&) {}
    virtual void connectionDidReceiveData(ORNXURLConnection&, const QByteArray&) {}
    // The body is complete. HTTP error statuses end here too: they are responses.
    virtual void connectionDidFinishLoading(ORNXURLConnection&) {}
    // A transport failure (no connection, time-out, TLS, too many redirects).
    virtual void connectionDidFailWithError(ORNXURLConnection&, const ORNXURLError&) {}
};
