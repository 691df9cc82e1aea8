#include "server/http/ORNXPingResponse.h"

#include "server/http/ORNXHTTPConnection.h"

ORNXPingResponse::ORNXPingResponse(const std::shared_ptr<ORNXHTTPConnection>& connection, bool chunked)
    : connection_(connection), chunked_(chunked)
{
}

QByteArray ORNXPingResponse::readDataOfLength(uint64_t)
{
    doneFlag_.store(true);
    return QByteArrayLiteral("pong");
}
