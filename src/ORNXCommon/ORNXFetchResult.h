// What a fetch ended with: the final answer's head (its URL after redirects, status and
// headers), its body (unless the caller took it in pieces or the fetch failed), the
// redirects followed, and the error when the fetch failed. HTTP error statuses are answers,
// not errors.
#pragma once
#include <QByteArray>
#include <QList>
#include <QUrl>
#include <optional>

#include "ORNXCommon/ORNXURLError.h"
#include "ORNXCommon/ORNXURLResponse.h"

struct ORNXFetchResult {
    // One redirect followed: from where, to where, the status and the Location as sent.
    struct Redirect {
        QUrl from;
        QUrl to;
        int status = 0;
        QByteArray location;
        // A temporary redirect (302 or 307); 303 sends elsewhere for good, 301 and 308 are permanent.
        bool isTemporary() const;
    };

    ORNXURLResponse response;  // status 0 when no final answer arrived
    QByteArray body;
    QList<Redirect> redirects;
    std::optional<ORNXURLError> error;
    // The final answer came from our own HTTP server on this machine (only known to a fetch
    // under refusesLocalTargets, which checks the address it dials; false otherwise). Some of
    // its routes relay other servers' answers: only the server's own routes tell whether what
    // it names is the app's own.
    bool answeredByOwnServer = false;

    QUrl finalURL() const { return response.url; }
    // The last redirect followed was a temporary one (302 or 307).
    bool isTemporary() const;
    // No error and a 2xx status.
    bool isSuccess() const;
};
