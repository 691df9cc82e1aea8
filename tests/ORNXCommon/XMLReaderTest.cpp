#include <gtest/gtest.h>

#include "CommonTestPrinters.h"
#include "ORNXCommon/XMLReader.h"

namespace {

TEST(XMLReaderTest, RepeatedChildrenBecomeAListAndTextGoesUnderText)
{
    QString error;
    const auto result =
        XMLReader::dictionaryForXMLString(QStringLiteral("<a x=\"1\"><b>t</b><b>u</b><c/></a>"), &error);
    ASSERT_TRUE(result.has_value()) << error.toStdString();
    ASSERT_EQ(result->keys(), QStringList{QStringLiteral("a")});
    const QVariantMap a = result->value(QStringLiteral("a")).toMap();
    EXPECT_EQ(a.value(QStringLiteral("x")).toString(), QStringLiteral("1"));
    const QVariantList b = a.value(QStringLiteral("b")).toList();
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[0].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("t"));
    EXPECT_EQ(b[1].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("u"));
    EXPECT_EQ(a.value(QStringLiteral("c")).toMap(), QVariantMap())
        << "an empty element is an empty dictionary";
    EXPECT_FALSE(a.contains(QStringLiteral("text")));
}

TEST(XMLReaderTest, ManyRepeatedSiblingsKeepDocumentOrderPerName)
{
    // 40,000 <a/>, with a <b> after every 1,000th and a repeated child inside each <a>.
    constexpr int kCount = 40'000;
    QByteArray document("<r>");
    for (int i = 0; i < kCount; ++i) {
        document += "<a n=\"" + QByteArray::number(i) + "\"><c/><c>" + QByteArray::number(i) + "</c></a>";
        if (i % 1000 == 999) document += "<b>" + QByteArray::number(i / 1000) + "</b>";
    }
    document += "</r>";
    QString error;
    const auto result = XMLReader::dictionaryForXMLData(document, &error);
    ASSERT_TRUE(result.has_value()) << error.toStdString();
    const QVariantMap r = result->value(QStringLiteral("r")).toMap();
    EXPECT_EQ(r.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    const QVariantList a = r.value(QStringLiteral("a")).toList();
    ASSERT_EQ(a.size(), kCount);
    for (int i = 0; i < kCount; ++i) {
        const QVariantMap element = a[i].toMap();
        ASSERT_EQ(element.keys(), (QStringList{QStringLiteral("c"), QStringLiteral("n")})) << i;
        ASSERT_EQ(element.value(QStringLiteral("n")).toString(), QString::number(i));
        const QVariantList c = element.value(QStringLiteral("c")).toList();
        ASSERT_EQ(c.size(), 2) << i;
        ASSERT_EQ(c[0].toMap(), QVariantMap()) << i;
        ASSERT_EQ(c[1].toMap(), (QVariantMap{{QStringLiteral("text"), QString::number(i)}})) << i;
    }
    const QVariantList b = r.value(QStringLiteral("b")).toList();
    ASSERT_EQ(b.size(), kCount / 1000);
    for (int i = 0; i < b.size(); ++i)
        EXPECT_EQ(b[i].toMap().value(QStringLiteral("text")).toString(), QString::number(i));
}

TEST(XMLReaderTest, TextSinceThePreviousEndBelongsToTheNextEndingElement)
{
    const auto result =
        XMLReader::dictionaryForXMLString(QStringLiteral("<root>\n  <name>TV</name>\n  <id>7</id>\n</root>"));
    ASSERT_TRUE(result.has_value());
    const QVariantMap root = result->value(QStringLiteral("root")).toMap();
    EXPECT_EQ(root.value(QStringLiteral("name")).toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("\n  TV"));
    EXPECT_EQ(root.value(QStringLiteral("id")).toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("\n  7"));
    EXPECT_EQ(root.value(QStringLiteral("text")).toString(), QStringLiteral("\n"));
}

TEST(XMLReaderTest, RefusesMalformedEmptyAndDTDDocuments)
{
    const QByteArray documents[] = {
        QByteArray(),
        QByteArray("<a><b></a>"),
        QByteArray("not xml"),
        QByteArray("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"expanded\">]><a>&e;</a>"),
        // Nested far beyond any description: refused, not a stack overflow.
        QByteArray("<a>").repeated(1000000) + QByteArray("</a>").repeated(1000000),
    };
    for (const QByteArray& document : documents) {
        QString error;
        EXPECT_EQ(XMLReader::dictionaryForXMLData(document, &error), std::nullopt)
            << document.left(80).constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(XMLReaderTest, ReadsNestingUpTo256Levels)
{
    const auto nested = [](int depth) {
        return QByteArray("<a>").repeated(depth) + "t" + QByteArray("</a>").repeated(depth);
    };
    const auto deepest = XMLReader::dictionaryForXMLData(nested(256));
    ASSERT_TRUE(deepest.has_value());
    QVariantMap element = deepest->value(QStringLiteral("a")).toMap();
    for (int level = 1; level < 256; ++level) element = element.value(QStringLiteral("a")).toMap();
    EXPECT_EQ(element.value(QStringLiteral("text")).toString(), QStringLiteral("t"));
    EXPECT_EQ(XMLReader::dictionaryForXMLData(nested(257)), std::nullopt);
}

}  // namespace
