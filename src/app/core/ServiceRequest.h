// One request to a service of the maker, under the download rules (https only, a size cap,
// a time-out): the address comes from a setting and an empty or non-https one sends nothing.
// The handler runs on the main thread.
#pragma once
#include <QByteArray>
#include <QUrl>
#include <functional>

#include "ORNXCommon/ORNXFetchResult.h"

class ServiceRequest {
public:
    using Handler = std::function<void(const ORNXFetchResult&)>;

    // The https URL in the setting `key`, or an empty URL (nothing to contact).
    static QUrl endpoint(const char* key);
    // Starts a GET (empty body) or a POST; false when `url` is not an https URL (nothing sent).
    static bool start(const QUrl& url, const QByteArray& method, const QByteArray& body,
                      const QByteArray& contentType, Handler handler);
};
