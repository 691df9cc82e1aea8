// A failed URL load: a numeric code in the URL-loading convention of the SDK's callers
// (negative, -1001 time-out, -1009 not connected, ...) and a readable description.
#pragma once
#include <QNetworkReply>
#include <QString>

struct ORNXURLError {
    enum Code : int {
        Unknown = -1,
        Cancelled = -999,
        BadURL = -1000,
        TimedOut = -1001,
        UnsupportedURL = -1002,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        HTTPTooManyRedirects = -1007,
        ResourceUnavailable = -1008,
        NotConnectedToInternet = -1009,
        BadServerResponse = -1011,
        DataLengthExceedsMaximum = -1103,
        SecureConnectionFailed = -1200,
        ServerCertificateUntrusted = -1202,
    };

    int code = Unknown;
    QString localizedDescription;

    static ORNXURLError withCode(int code, const QString& detail = QString());
    // The error of a finished reply (not for HTTP statuses, which are responses).
    static ORNXURLError fromReply(QNetworkReply::NetworkError error, const QString& detail);
    // Whether a finished reply's error only reports an HTTP error status (4xx, 5xx), which
    // the SDK treats as a response, not as a transport failure.
    static bool isHttpStatusError(const QNetworkReply& reply);
    // "Error Domain=ORNXURLErrorDomain Code=<code> "<description>"".
    QString description() const;
};
