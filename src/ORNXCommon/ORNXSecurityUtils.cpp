#include "ORNXCommon/ORNXSecurityUtils.h"

#include <QCryptographicHash>

QString ORNXSecurityUtils::stringToSha1(const QString& string)
{
    return QString::fromLatin1(QCryptographicHash::hash(string.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString ORNXSecurityUtils::stringToMD5(const QString& string)
{
    return QString::fromLatin1(QCryptographicHash::hash(string.toUtf8(), QCryptographicHash::Md5).toHex());
}
