// Signs the remote URLs that the app hands to televisions through the HLS wrapper, so that
// the server fetches only URLs the app itself produced (the media proxy's path-encoded URLs
// carry the signature of their proxy context instead): an HMAC-SHA256 of the URL text under a key drawn at
// random once per run, as 32 lower-case hex digits. A URL seen by one device does not let anyone build
// another, and no URL survives a restart of the app.
#pragma once
#include <QByteArray>
#include <QString>

class ORNXURLSignature {
public:
    static constexpr int kLength = 32;  // hex digits: 128 bits of the HMAC

    static QString sign(const QString& urlText);
    // Compares in constant time.
    static bool verify(const QString& urlText, const QString& signature);
    // Whether `text` has the form of a signature.
    static bool looksLikeSignature(const QString& text);

private:
    static const QByteArray& runKey();
};
