#include <gtest/gtest.h>

#include <QCoreApplication>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXHelpers.h"
#include "platform/Settings.h"
#include "support/RunLoop.h"

namespace {

TEST(ORNXHelpersTest, QueryEncodingKeepsTheQueryCharacters)
{
    EXPECT_EQ(ORNXURLQueryEncode(QStringLiteral("/media/My Film#1%.mp4")),
              QStringLiteral("/media/My%20Film%231%25.mp4"));
    EXPECT_EQ(ORNXURLQueryEncode(QStringLiteral("a=b&c?d:e@f")), QStringLiteral("a=b&c?d:e@f"));
    EXPECT_EQ(ORNXURLQueryEncode(QStringLiteral("é")), QStringLiteral("%C3%A9"));
}

TEST(ORNXHelpersTest, NullValues)
{
    EXPECT_TRUE(ORNXIsNull(QVariant()));
    EXPECT_TRUE(ORNXIsNull(QVariant::fromValue(nullptr)));
    EXPECT_FALSE(ORNXIsNull(QVariant(QString())));
    EXPECT_FALSE(ORNXIsNull(QVariant(0)));
}

TEST(ORNXHelpersTest, DefaultsFallBackUntilAValueIsStored)
{
    testing_support::makeTempDir(true);
    const QString key = QStringLiteral("ORNXHelpersTest.%1").arg(QCoreApplication::applicationPid());
    EXPECT_EQ(ORNXDefaultsGetInteger(key, 7), 7);
    EXPECT_TRUE(ORNXDefaultsGetBool(key, true));
    EXPECT_EQ(ORNXDefaultsGetString(key, QStringLiteral("d")), QStringLiteral("d"));

    EXPECT_TRUE(ORNXDefaultsSetInteger(key, 42));
    EXPECT_EQ(ORNXDefaultsGetInteger(key, 7), 42);
    EXPECT_EQ(ORNXDefaultsGetString(key, QStringLiteral("d")), QStringLiteral("42"))
        << "a stored number reads as text";

    EXPECT_TRUE(ORNXDefaultsSetValue(key, qint64(1) << 33 | 5));
    EXPECT_EQ(ORNXDefaultsGetInteger(key, 7), 5) << "cut to 32 bits";

    EXPECT_TRUE(ORNXDefaultsSetBool(key, false));
    EXPECT_FALSE(ORNXDefaultsGetBool(key, true));
    orv::Settings::standard().remove(key);
}

}  // namespace
