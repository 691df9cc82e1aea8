// What one fetch sends: the request (URL, headers such as the user agent, attributes such as
// the cache policy), the method and the body. Every redirect hop carries the same headers.
#pragma once
#include <QByteArray>
#include <QNetworkRequest>

struct ORNXFetchRequest {
    QNetworkRequest request;
    QByteArray method = "GET";
    QByteArray body;
};
