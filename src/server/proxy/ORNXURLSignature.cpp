#include "server/proxy/ORNXURLSignature.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

QString ORNXURLSignature::random()
{
    quint32 words[kLength / 8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

QString ORNXURLSignature::sign(const QString& urlText, const QString& key)
{
    const QByteArray mac =
        QMessageAuthenticationCode::hash(urlText.toUtf8(), key.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toHex().left(kLength));
}

bool ORNXURLSignature::verify(const QString& urlText, const QString& signature, const QString& key)
{
    const QByteArray expected = sign(urlText, key).toLatin1();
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
