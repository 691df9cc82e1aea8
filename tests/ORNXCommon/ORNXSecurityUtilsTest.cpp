#include <gtest/gtest.h>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXSecurityUtils.h"

namespace {

TEST(ORNXSecurityUtilsTest, DigestsOfUTF8Bytes)
{
    EXPECT_EQ(ORNXSecurityUtils::stringToSha1(QStringLiteral("abc")),
              QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(ORNXSecurityUtils::stringToMD5(QStringLiteral("abc")),
              QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(ORNXSecurityUtils::stringToMD5(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // Texts that differ only after their first, non-ASCII characters.
    const QString a = QStringLiteral("ééé-1");
    const QString b = QStringLiteral("ééé-2");
    EXPECT_NE(ORNXSecurityUtils::stringToSha1(a), ORNXSecurityUtils::stringToSha1(b));
    EXPECT_NE(ORNXSecurityUtils::stringToMD5(a), ORNXSecurityUtils::stringToMD5(b));
    EXPECT_EQ(ORNXSecurityUtils::stringToMD5(QStringLiteral("é")),
              QStringLiteral("66ddcd97cfdeabb2f6fb8a999b4bc76f"))
        << "MD5 of the two UTF-8 bytes C3 A9";
}

}  // namespace
