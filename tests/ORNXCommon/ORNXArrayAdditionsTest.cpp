#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXArrayAdditions.h"
#include "ORNXCommon/ORNXHelpers.h"
#include "ORNXCommon/ORNXRegex.h"

namespace {

using A = ORNXArrayAdditions;

TEST(ORNXArrayAdditionsTest, SelectAndWhereGiveNothingForAnEmptyList)
{
    EXPECT_EQ(A::select({}, [](const QVariant& v) { return v; }), std::nullopt);
    EXPECT_EQ(A::where({}, [](const QVariant&) { return true; }), std::nullopt);
    const auto selected = A::select({1}, [](const QVariant&) { return QVariant(); });
    ASSERT_TRUE(selected.has_value());
    ASSERT_EQ(selected->size(), 1);
    EXPECT_TRUE(ORNXIsNull(selected->first()));
    EXPECT_TRUE(selected->first().isValid()) << "the null value, not an invalid one";
    EXPECT_EQ(A::where({1, 2, 3, 4}, [](const QVariant& v) { return v.toInt() % 2 == 0; }),
              (QVariantList{2, 4}));
    EXPECT_EQ(A::singleOrDefault({1, 2, 3}, [](const QVariant& v) { return v.toInt() > 1; }), QVariant(2));
    EXPECT_FALSE(A::singleOrDefault({1}, [](const QVariant& v) { return v.toInt() > 1; }).isValid());
}

TEST(ORNXArrayAdditionsTest, StringSearches)
{
    const QStringList list{QStringLiteral("LG"), QStringLiteral("Samsung")};
    EXPECT_TRUE(A::containsNSString(list, QStringLiteral("samsung"), false));
    EXPECT_FALSE(A::containsNSString(list, QStringLiteral("samsung"), true));
    EXPECT_TRUE(A::containsNSString(QVariantList{1, QStringLiteral("Roku")}, QStringLiteral("ROKU"), false));
    EXPECT_TRUE(A::containsStringFromArray(list, {QStringLiteral("Sony"), QStringLiteral("LG")}));
    EXPECT_FALSE(A::containsStringFromArray(list, {QStringLiteral("lg")}));
}

TEST(ORNXArrayAdditionsTest, DescriptionsInOneLine)
{
    EXPECT_EQ(A::descriptionsOfItemsInOneLine(QStringList()), QStringLiteral("()"));
    EXPECT_EQ(A::descriptionsOfItemsInOneLine(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("(\"a\", \"b\")"));
    EXPECT_EQ(A::descriptionsOfItemsInOneLine(QVariantList{1, QVariant::fromValue(nullptr)}),
              QStringLiteral("(\"1\", \"<null>\")"));
}

TEST(ORNXArrayAdditionsTest, FirstMatchingPatternAndBadPatterns)
{
    const QStringList patterns{QStringLiteral("^UE\\d+"), QStringLiteral("([unclosed"),
                               QStringLiteral("OLED")};
    EXPECT_EQ(A::firstRegexMatchingString(patterns, QStringLiteral("LG OLED55")), QStringLiteral("OLED"));
    EXPECT_EQ(A::firstRegexMatchingString(patterns, QStringLiteral("UE40")), QStringLiteral("^UE\\d+"));
    EXPECT_TRUE(A::firstRegexMatchingString(patterns, QStringLiteral("Sony")).isNull());
}

TEST(ORNXRegexTest, ACatastrophicPatternRunsOutOfTimeInsteadOfHanging)
{
    QElapsedTimer timer;
    timer.start();
    const auto found =
        ORNXRegex::findIn(QStringLiteral("^(a+)+$"), QString(40, QLatin1Char('a')) + QLatin1Char('b'));
    EXPECT_EQ(found, std::nullopt);
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_EQ(ORNXRegex::matchesWhole(QStringLiteral("[0-9]+"), QStringLiteral("123")), true);
    EXPECT_EQ(ORNXRegex::matchesWhole(QStringLiteral("[0-9]+"), QStringLiteral("12a")), false);
    EXPECT_EQ(ORNXRegex::firstMatch(QStringLiteral("\\d+"), QStringLiteral("ab12c")), QStringLiteral("12"));
    EXPECT_EQ(ORNXRegex::findIn(QString(), QStringLiteral("x")), std::nullopt);
}

}  // namespace
