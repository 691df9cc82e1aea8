#include <gtest/gtest.h>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXBase64.h"

namespace {

struct EncodeCase {
    QByteArray bytes;
    const char* text;
};

TEST(ORNXBase64Test, EncodesWithPaddingAndNoLineBreaks)
{
    const EncodeCase cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {QByteArray("\xff\xfe\x00", 3), "//4A"},
        {QByteArray(100, 'x'), nullptr},
    };
    for (const EncodeCase& c : cases) {
        const QString encoded = ORNXBase64::encode(c.bytes);
        if (c.text) {
            EXPECT_EQ(encoded, QLatin1String(c.text)) << c.bytes.toHex().constData();
        }
        EXPECT_EQ(encoded.size(), (c.bytes.size() + 2) / 3 * 4);
        EXPECT_FALSE(encoded.contains(QLatin1Char('\n')));
        if (!c.bytes.isEmpty()) {
            EXPECT_EQ(ORNXBase64::decode(encoded), c.bytes)
                << "round trip of " << c.bytes.toHex().constData();
        }
    }
}

TEST(ORNXBase64Test, DecodesOnlyWellFormedText)
{
    struct Case {
        QByteArray text;
        std::optional<QByteArray> bytes;
    };
    const Case cases[] = {
        {"Zg==", QByteArray("f")},
        {"Zm8=", QByteArray("fo")},
        {"Zm9v", QByteArray("foo")},
        {"", std::nullopt},       // nothing to decode
        {"Zm9vY", std::nullopt},  // 5 characters: not a multiple of 4
        {"Zm9*", std::nullopt},   // outside the alphabet
        {"Zm=v", std::nullopt},   // padding inside the text
        {"Z===", std::nullopt},   // three padding characters
        {"====", std::nullopt},
        {QByteArray("Zm9\x80", 4), std::nullopt},  // a byte above 127 (beyond any 128-entry table)
        {QByteArray("Zm9\xff", 4), std::nullopt},
        {QByteArray("Zm\x00v", 4), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ORNXBase64::decode(c.text.constData(), c.text.size()), c.bytes)
            << c.text.toHex().constData();
    }
    EXPECT_EQ(ORNXBase64::decode(QStringLiteral("Zm9é")), std::nullopt) << "not ASCII";
}

}  // namespace
