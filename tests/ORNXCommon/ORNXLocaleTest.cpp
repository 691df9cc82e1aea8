#include <gtest/gtest.h>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXLocale.h"

namespace {

// Keys missing from the string table come back as the text itself, so these keys are texts.
TEST(ORNXLocaleTest, FormattedStringReplacesPlaceholders)
{
    EXPECT_EQ(ORNXLocale::GetCurrentLanguage(), QStringLiteral("en"));
    EXPECT_EQ(ORNXLocale::GetString(QStringLiteral("No such key")), QStringLiteral("No such key"));
    EXPECT_EQ(ORNXLocale::GetFormattedString(QStringLiteral("Play %name% on %device%"),
                                             {{QStringLiteral("%name%"), QStringLiteral("Movie")},
                                              {QStringLiteral("%device%"), QStringLiteral("TV")}}),
              QStringLiteral("Play Movie on TV"));
    EXPECT_EQ(ORNXLocale::GetFormattedString(QStringLiteral("Keep %x%"), {}), QStringLiteral("Keep %x%"));
}

TEST(ORNXLocaleTest, LimitShortensTheLimitPhraseValue)
{
    const QString key = QStringLiteral("Mirroring to %device% now");
    const QVariantMap values{{QStringLiteral("%device%"), QStringLiteral("Living Room Television")}};
    const QString full = QStringLiteral("Mirroring to Living Room Television now");  // 39 characters
    struct Case {
        int32_t limit;
        QString phrase;
        QString expected;
    };
    const Case cases[] = {
        {0, QStringLiteral("%device%"), full},
        {42, QStringLiteral("%device%"), full},  // fits in limit - 3
        {30, QStringLiteral("%device%"), QStringLiteral("Mirroring to Living Ro... now")},  // limit - 1 long
        {2, QStringLiteral("%device%"), full},  // too small to shorten
        {30, QString(), full},                  // no limit phrase
        {30, QStringLiteral("%other%"), full},  // not a key
        {5, QStringLiteral("%device%"),
         QStringLiteral("Mirroring to ... now")},  // value too short: "..." alone
    };
    for (const Case& c : cases) {
        const QString result = ORNXLocale::GetFormattedString(key, values, c.limit, c.phrase);
        EXPECT_EQ(result, c.expected) << "limit " << c.limit;
    }
    EXPECT_EQ(ORNXLocale::GetFormattedString(key, values, 30, QStringLiteral("%device%")).size(), 29);
}

}  // namespace
