#include "ORNXCommon/ORNXBase64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Marks a byte that is not in the alphabet; every alphabet value fits in six bits.
constexpr int8_t kInvalid = -1;
// Padding is at most two characters: one group carries at least one byte.
constexpr int kMaxPadding = 2;

// One entry per possible byte value, so no input byte can index past the table.
constexpr std::array<int8_t, 256> makeDecodingTable()
{
    std::array<int8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr std::array<int8_t, 256> kDecodingTable = makeDecodingTable();

}  // namespace

QString ORNXBase64::encode(const char* bytes, qint64 length)
{
    if (!bytes || length <= 0) return QString(QLatin1String(""));
    QByteArray out;
    out.reserve(((length + 2) / 3) * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    for (qint64 i = 0; i < length; i += 3) {
        const qint64 remaining = length - i;
        const uint32_t group = (uint32_t(in[i]) << 16) | (remaining > 1 ? uint32_t(in[i + 1]) << 8 : 0) |
                               (remaining > 2 ? uint32_t(in[i + 2]) : 0);
        out.append(kAlphabet[(group >> 18) & 0x3f]);
        out.append(kAlphabet[(group >> 12) & 0x3f]);
        out.append(remaining > 1 ? kAlphabet[(group >> 6) & 0x3f] : '=');
        out.append(remaining > 2 ? kAlphabet[group & 0x3f] : '=');
    }
    return QString::fromLatin1(out);
}

QString ORNXBase64::encode(const QByteArray& data)
{
    return encode(data.constData(), data.size());
}

std::optional<QByteArray> ORNXBase64::decode(const char* characters, qint64 length)
{
    if (!characters || length <= 0 || length % 4 != 0) return std::nullopt;
    qint64 significant = length;
    while (significant > 0 && characters[significant - 1] == '=') --significant;
    // A lone character cannot carry a byte, so a remainder of one is malformed.
    if (length - significant > kMaxPadding || significant % 4 == 1) return std::nullopt;

    const qint64 outLength = significant * 3 / 4;
    QByteArray out;
    out.reserve(outLength);
    uint32_t accumulator = 0;
    int bits = 0;
    for (qint64 i = 0; i < significant; ++i) {
        const int8_t value = kDecodingTable[static_cast<unsigned char>(characters[i])];
        if (value == kInvalid) return std::nullopt;
        accumulator = (accumulator << 6) | uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((accumulator >> bits) & 0xff));
        }
    }
    out.truncate(outLength);
    return out;
}

std::optional<QByteArray> ORNXBase64::decode(const QString& string)
{
    for (const QChar c : string) {
        if (c.unicode() > 127) return std::nullopt;
    }
    const QByteArray ascii = string.toLatin1();
    return decode(ascii.constData(), ascii.size());
}
