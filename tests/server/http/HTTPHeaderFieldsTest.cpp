#include <gtest/gtest.h>

#include "server/http/ORNXHTTPHeaderFields.h"

namespace {

TEST(HTTPHeaderFields, FieldsThatWouldBreakTheLineAreLeftOut)
{
    ORNXHTTPHeaderFields fields;
    fields.set(QStringLiteral("Content-Type"), QStringLiteral("video/mp4"));
    fields.set(QStringLiteral("contentFeatures.dlna.org"),
               QStringLiteral("DLNA.ORG_OP=01\r\nSet-Cookie: x=1"));
    fields.set(QStringLiteral("X-Bad\nName"), QStringLiteral("1"));
    fields.set(QStringLiteral("X-Colon: y"), QStringLiteral("1"));
    fields.set(QStringLiteral("Connection"), QStringLiteral("Keep-Alive"));
    EXPECT_EQ(fields.serialize(), QByteArray("Content-Type: video/mp4\r\nConnection: Keep-Alive\r\n"));
}

}  // namespace
