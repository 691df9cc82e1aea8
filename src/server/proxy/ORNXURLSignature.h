// The signatures in the URLs that the app hands to televisions, so that the server fetches
// only URLs the app itself produced, and only while what produced them lives:
// - a context's own signature: 128 random bits drawn for it alone (random()), the media
//   proxy's path-encoded URLs carry that of their proxy context;
// - a URL's signature under such a key (sign()): an HMAC-SHA256 of the URL text, as the HLS
//   wrapper signs every URL of one playback under its context's key.
// Both are 32 lower-case hex digits. A URL seen by one device does not let anyone build
// another, and none outlives the context that made it.
#pragma once
#include <QByteArray>
#include <QString>

class ORNXURLSignature {
public:
    static constexpr int kLength = 32;  // hex digits: 128 bits

    // 128 bits from the system's random source, as kLength hex digits.
    static QString random();
    static QString sign(const QString& urlText, const QString& key);
    // Compares in constant time.
    static bool verify(const QString& urlText, const QString& signature, const QString& key);
    // Whether `text` has the form of a signature.
    static bool looksLikeSignature(const QString& text);
};
