#include <gtest/gtest.h>

#include <QStringList>
#include <utility>

#include "ORNXModel/renderers/ORNXCapabilityListDocument.h"

namespace {

// An XML capability list whose "Aliases" holds `aliasKeys` in the given order.
QByteArray xmlList(const QStringList& aliasKeys, const QByteArray& extra = {})
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>version</key><string>1.0</string><key>Aliases</key><dict>";
    for (const QString& key : aliasKeys) xml += "<key>" + key.toUtf8() + "</key><string>Renderer</string>";
    return xml + "</dict>" + extra + "</dict></plist>";
}

TEST(ORNXCapabilityListDocument, ManyPatternsKeepTheListsOrder)
{
    // Neither sorted nor reverse sorted, so no dictionary order matches it by chance.
    constexpr int kCount = 40'000;
    QStringList order;
    for (int i = 0; i < kCount; ++i) order.append(QStringLiteral("model %1").arg((i * 7919) % kCount));
    const QStringList manufacturers{QStringLiteral("Zeta"), QStringLiteral("Alpha"), QStringLiteral("Mid")};
    QByteArray byManufacturer = "<key>AliasesByManufacturer</key><dict>";
    for (const QString& name : manufacturers) byManufacturer += "<key>" + name.toUtf8() + "</key><dict/>";
    byManufacturer += "</dict>";

    QString error;
    const auto document = ORNXCapabilityListDocument::fromData(xmlList(order, byManufacturer), &error);
    ASSERT_TRUE(document) << error.toStdString();
    EXPECT_EQ(document->aliasPatternOrder, order);
    EXPECT_EQ(document->manufacturerPatternOrder, manufacturers);

    // The binary copy written back keeps the order.
    const auto copy =
        ORNXCapabilityListDocument::fromData(document->serialized(orv::Plist::Format::Binary), &error);
    ASSERT_TRUE(copy) << error.toStdString();
    EXPECT_EQ(copy->aliasPatternOrder, order);
    EXPECT_EQ(copy->manufacturerPatternOrder, manufacturers);
}

TEST(ORNXCapabilityListDocument, TextThatIsNotUtf8IsRefused)
{
    // Latin-1 "Télé": read with replacement characters but written back cut at the "é".
    const QByteArray latin1 = "T\xe9l\xe9";
    QByteArray binaryAscii =
        orv::Plist::serialize(QVariantMap{{QStringLiteral("Aliases"),
                                      QVariantMap{{QStringLiteral("Tele"), QStringLiteral("Renderer")}}}},
                         orv::Plist::Format::Binary);
    const int at = binaryAscii.indexOf("Tele");
    ASSERT_GE(at, 0);
    binaryAscii[at + 1] = '\xe9';  // a one-byte string holding a byte above 127
    const std::pair<const char*, QByteArray> cases[] = {
        {"pattern key",
         xmlList({QString::fromLatin1(latin1)}).replace(QString::fromLatin1(latin1).toUtf8(), latin1)},
        {"string value", xmlList({QStringLiteral("TV")}).replace("<string>Renderer", "<string>" + latin1)},
        {"truncated sequence", xmlList({QStringLiteral("TV")}).replace("<string>1.0", "<string>1.0\xc3")},
        {"binary one-byte string", binaryAscii},
    };
    for (const auto& [name, data] : cases) {
        QString error;
        EXPECT_FALSE(ORNXCapabilityListDocument::fromData(data, &error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }

    // UTF-8 text, up to four-byte characters, reads back from the saved copy as it was applied.
    const QString text = QStringLiteral("T\u00e9l\u00e9 \u2713 \U0001F4FA");
    const auto document = ORNXCapabilityListDocument::fromData(xmlList({text}));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->aliasPatternOrder, QStringList{text});
    for (auto format : {orv::Plist::Format::Binary, orv::Plist::Format::Xml}) {
        const auto saved = ORNXCapabilityListDocument::fromData(document->serialized(format));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->list, document->list);
    }
}

}  // namespace
