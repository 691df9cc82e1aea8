#include "server/proxy/ORNXURLSignature.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

const QByteArray& ORNXURLSignature::runKey()
{
    static const QByteArray key = [] {
        QByteArray bytes(32, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        return bytes;
    }();
    return key;
}

QString ORNXURLSignature::sign(const QString& urlText)
{
    const QByteArray mac =
        QMessageAuthenticationCode::hash(urlText.toUtf8(), runKey(), QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toHex().left(kLength));
}

bool ORNXURLSignature::verify(const QString& urlText, const QString& signature)
{
    const QByteArray expected = sign(urlText).toLatin1();
    const QByteArray given = signature.toLatin1();
    if (given.size() != expected.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i) diff |= uchar(given[i] ^ expected[i]);
    return diff == 0;
}

bool ORNXURLSignature::looksLikeSignature(const QString& text)
{
    if (text.size() != kLength) return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}
