#include "ORNXCommon/ORNXURLError.h"

namespace {

QString textForCode(int code)
{
    switch (code) {
        case ORNXURLError::Cancelled:
            return QStringLiteral("cancelled");
        case ORNXURLError::BadURL:
            return QStringLiteral("unsupported URL");
        case ORNXURLError::TimedOut:
            return QStringLiteral("The request timed out.");
        case ORNXURLError::UnsupportedURL:
            return QStringLiteral("unsupported URL");
        case ORNXURLError::CannotFindHost:
            return QStringLiteral("A server with the specified hostname could not be found.");
        case ORNXURLError::CannotConnectToHost:
            return QStringLiteral("Could not connect to the server.");
        case ORNXURLError::NetworkConnectionLost:
            return QStringLiteral("The network connection was lost.");
        case ORNXURLError::HTTPTooManyRedirects:
            return QStringLiteral("too many HTTP redirects");
        case ORNXURLError::ResourceUnavailable:
            return QStringLiteral("The requested resource is unavailable.");
        case ORNXURLError::NotConnectedToInternet:
            return QStringLiteral("The Internet connection appears to be offline.");
        case ORNXURLError::BadServerResponse:
            return QStringLiteral("bad server response");
        case ORNXURLError::DataLengthExceedsMaximum:
            return QStringLiteral("The resource exceeds the maximum size.");
        case ORNXURLError::SecureConnectionFailed:
            return QStringLiteral(
                "An SSL error has occurred and a secure connection to the server cannot be made.");
        case ORNXURLError::ServerCertificateUntrusted:
            return QStringLiteral("The certificate for this server is invalid.");
        default:
            return QStringLiteral("An unknown error occurred.");
    }
}

}  // namespace

ORNXURLError ORNXURLError::withCode(int code, const QString& detail)
{
    ORNXURLError error;
    error.code = code;
    error.localizedDescription = textForCode(code);
    if (!detail.isEmpty()) error.localizedDescription += QStringLiteral(" (%1)").arg(detail);
    return error;
}

ORNXURLError ORNXURLError::fromReply(QNetworkReply::NetworkError error, const QString& detail)
{
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::ProxyConnectionRefusedError:
            return withCode(CannotConnectToHost, detail);
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
            return withCode(NetworkConnectionLost, detail);
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyNotFoundError:
            return withCode(CannotFindHost, detail);
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
            return withCode(TimedOut, detail);
        case QNetworkReply::OperationCanceledError:
            return withCode(Cancelled, detail);
        case QNetworkReply::SslHandshakeFailedError:
            return withCode(SecureConnectionFailed, detail);
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
            return withCode(NotConnectedToInternet, detail);
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
            return withCode(HTTPTooManyRedirects, detail);
        case QNetworkReply::ProtocolUnknownError:
            return withCode(UnsupportedURL, detail);
        case QNetworkReply::ProtocolFailure:
            return withCode(BadServerResponse, detail);
        default:
            return withCode(Unknown, detail);
    }
}

QString ORNXURLError::description() const
{
    return QStringLiteral("Error Domain=ORNXURLErrorDomain Code=%1 \"%2\"")
        .arg(code)
        .arg(localizedDescription);
}

bool ORNXURLError::isHttpStatusError(const QNetworkReply& reply)
{
    // First status of the client-error class.
    constexpr int kFirstClientErrorStatus = 400;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < kFirstClientErrorStatus) return false;
    const int error = reply.error();
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}
