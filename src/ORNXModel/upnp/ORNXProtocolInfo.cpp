#include "ORNXModel/upnp/ORNXProtocolInfo.h"

#include <QStringList>

ORNXProtocolInfo::ORNXProtocolInfo(QString protocol, QString mask, QString contentType, QString extra)
    : protocol_(std::move(protocol)),
      mask_(std::move(mask)),
      contentType_(std::move(contentType)),
      extra_(std::move(extra))
{
}

std::optional<ORNXProtocolInfo> ORNXProtocolInfo::fromString(const QString& text)
{
    const QStringList fields = text.split(u':');
    if (fields.size() != 4) return std::nullopt;
    return ORNXProtocolInfo(fields.at(0), fields.at(1), fields.at(2), fields.at(3));
}

ORNXProtocolInfo ORNXProtocolInfo::getProtocolInfo(const QString& fileName, bool withDlnaExtension,
                                                   ORNXDeviceSignature signature)
{
    return getProtocolInfoFromMimeType(ORNXDlnaTables::mimeTypeForFileName(fileName, signature),
                                       withDlnaExtension);
}

ORNXProtocolInfo ORNXProtocolInfo::getProtocolInfoFromMimeType(const QString& mimeType,
                                                               bool withDlnaExtension)
{
    return ORNXProtocolInfo(
        QStringLiteral("http-get"), QStringLiteral("*"), mimeType,
        withDlnaExtension ? ORNXDlnaTables::dlnaExtensionForMimeType(mimeType) : QStringLiteral("*"));
}

QString ORNXProtocolInfo::getDLNA_PN() const
{
    static const QString kKey = QStringLiteral("DLNA.ORG_PN=");
    for (const QString& item : extra_.split(u';')) {
        if (item.startsWith(kKey)) return item.mid(kKey.size());
    }
    return {};
}

QString ORNXProtocolInfo::toString() const
{
    return protocol_ + u':' + mask_ + u':' + contentType_ + u':' + extra_;
}
