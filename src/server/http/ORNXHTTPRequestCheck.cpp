#include "server/http/ORNXHTTPRequestCheck.h"

#include <algorithm>

#include "server/http/ORNXHTTPRequest.h"

namespace {
const QString kContentLength = QStringLiteral("Content-Length");
const QString kTransferEncoding = QStringLiteral("Transfer-Encoding");

bool isDecimal(const QString& text)
{
    if (text.isEmpty()) return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Any digit other than 0 makes a length other than 0, however long the number.
bool isZeroLength(const QString& text)
{
    return isDecimal(text) && text.count(QLatin1Char('0')) == text.size();
}
}  // namespace

bool ORNXHTTPRequestCheck::framesBody(const QString& name)
{
    return name.compare(kContentLength, Qt::CaseInsensitive) == 0 ||
           name.compare(kTransferEncoding, Qt::CaseInsensitive) == 0;
}

ORNXHTTPRequestCheck::Verdict ORNXHTTPRequestCheck::judge(const ORNXHTTPRequest& request)
{
    const QString method = request.method();
    const QString version = request.version();
    const auto contentLength = request.headerField(kContentLength);
    const bool expectsBody = method == QLatin1String("POST") || method == QLatin1String("PUT");
    for (const auto& [name, value] : request.headers().fields()) {
        if (contentLength && name.compare(kContentLength, Qt::CaseInsensitive) == 0 &&
            value != *contentLength)
            return {400, QStringLiteral("%1 with differing body lengths").arg(method)};
        if (!expectsBody && name.compare(kTransferEncoding, Qt::CaseInsensitive) == 0)
            return {400, QStringLiteral("%1 with a transfer coding").arg(method)};
    }
    if (!expectsBody) {
        if (contentLength && !isZeroLength(*contentLength))
            return {400, QStringLiteral("%1 with a body length of %2").arg(method, *contentLength)};
    } else if (!contentLength || !isDecimal(*contentLength)) {
        return {400, QStringLiteral("%1 without a usable Content-Length").arg(method)};
    }
    if (method != QLatin1String("GET") && method != QLatin1String("HEAD"))
        return {405, QStringLiteral("method %1 not supported").arg(method)};
    if (version != QLatin1String("HTTP/1.1") && version != QLatin1String("HTTP/1.0"))
        return {505, QStringLiteral("version %1 not supported").arg(version)};
    return {};
}
