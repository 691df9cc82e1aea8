// Digests of texts as lower-case hex (media proxy tokens, stream context ids).
#pragma once
#include <QString>

class ORNXSecurityUtils {
public:
    // SHA-1 of the UTF-8 bytes: 40 lower-case hex digits.
    static QString stringToSha1(const QString& string);
    // MD5 of the UTF-8 bytes: 32 lower-case hex digits.
    static QString stringToMD5(const QString& string);
};
