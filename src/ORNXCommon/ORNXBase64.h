// Base64 encoding and decoding with the standard alphabet (A-Z, a-z, 0-9, "+", "/"),
// "=" padding and no line breaks.
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

class ORNXBase64 {
public:
    static QString encode(const char* bytes, qint64 length);
    static QString encode(const QByteArray& data);
    // Nothing for an empty text, a length that is not a multiple of 4, a character outside
    // the alphabet (any byte above 127 included), or padding anywhere but the last two places.
    static std::optional<QByteArray> decode(const char* characters, qint64 length);
    // Nothing also when the string is not pure ASCII.
    static std::optional<QByteArray> decode(const QString& string);
};
