#include <gtest/gtest.h>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXStringUtilities.h"

namespace {

using S = ORNXStringUtilities;

TEST(ORNXStringUtilitiesTest, ContainsHonoursTheCaseFlag)
{
    EXPECT_TRUE(S::containsString(QStringLiteral("Samsung TV"), QStringLiteral("TV"), true));
    EXPECT_FALSE(S::containsString(QStringLiteral("Samsung TV"), QStringLiteral("tv"), true));
    EXPECT_TRUE(S::containsString(QStringLiteral("Samsung TV"), QStringLiteral("tv"), false));
    EXPECT_FALSE(S::containsString(QStringLiteral("Samsung TV"), QString(), false));
}

TEST(ORNXStringUtilitiesTest, ReplacesPairsInOrderAndRefusesMismatchedLists)
{
    EXPECT_EQ(S::stringByReplacingOccurrencesOfStrings(QStringLiteral("a-b"),
                                                       {QStringLiteral("a"), QStringLiteral("b")},
                                                       {QStringLiteral("b"), QStringLiteral("c")}),
              QStringLiteral("c-c"))
        << "a later pair sees the results of earlier ones";
    EXPECT_EQ(S::stringByReplacingOccurrencesOfStrings(QStringLiteral("x"), {}, {}), std::nullopt);
    EXPECT_EQ(S::stringByReplacingOccurrencesOfStrings(QStringLiteral("x"), {QStringLiteral("x")}, {}),
              std::nullopt);
    EXPECT_EQ(S::stringByReplacingOccurrencesOfStrings(QStringLiteral("x"), {QStringLiteral("x")},
                                                       {QStringLiteral("y"), QStringLiteral("z")}),
              std::nullopt);
}

TEST(ORNXStringUtilitiesTest, URLEncodingRemovesOldEscapesFirst)
{
    struct Case {
        QString in;
        std::optional<QString> encoded;
    };
    const Case cases[] = {
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral("a%20b"), QStringLiteral("a%20b")},        // not escaped twice
        {QStringLiteral("x=1&y=/?"), QStringLiteral("x=1&y=/?")},  // reserved characters stay
        {QStringLiteral("\"<é>\""), QStringLiteral("%22%3C%C3%A9%3E%22")},
        {QStringLiteral("100%"), std::nullopt},  // a broken escape cannot be removed
        {QStringLiteral("%zz"), std::nullopt},
        {QStringLiteral("%C3"), std::nullopt},  // not UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(S::stringByURLEncoding(c.in), c.encoded) << c.in.toStdString();
    EXPECT_EQ(S::stringByURLDecoding(QStringLiteral("%C3%A9t%C3%A9")), QStringLiteral("été"));
}

TEST(ORNXStringUtilitiesTest, XMLBracketsTouchOnlyTheAmpersand)
{
    EXPECT_EQ(S::stringByXMLBracketsEncoding(QStringLiteral("a&b<c>")), QStringLiteral("a&amp;b<c>"));
    EXPECT_EQ(S::stringByXMLBracketsDecoding(QStringLiteral("a&amp;b&lt;")), QStringLiteral("a&b&lt;"));
}

TEST(ORNXStringUtilitiesTest, RemovesTags)
{
    struct Case {
        QString in;
        QString first;
        QString second;
    };
    const Case cases[] = {
        {QStringLiteral("<b>Bold</b> text"), QStringLiteral("Bold  text"), QStringLiteral("Bold text")},
        {QStringLiteral("<p><i>x</i></p>"), QStringLiteral("x"), QStringLiteral("x")},
        {QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a <br> b <br> c"), QStringLiteral("a   b   c"), QStringLiteral("a  b  c")},
        {QStringLiteral("open <tag"), QStringLiteral("open <tag"), QStringLiteral("open")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S::stringByRemovingHTMLTags(c.in), c.first) << c.in.toStdString();
        EXPECT_EQ(S::stringByRemovingHTMLTags2(c.in), c.second) << c.in.toStdString();
    }
    EXPECT_TRUE(S::stringByRemovingHTMLTags(QString()).isNull());
}

}  // namespace
