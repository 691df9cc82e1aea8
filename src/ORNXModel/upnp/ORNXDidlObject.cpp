#include "ORNXModel/upnp/ORNXDidlObject.h"

#include "ORNXModel/upnp/ORNXDlnaTables.h"

QString ORNXDidlObject::getUPnPClass(const QString& fileName)
{
    const QString mime = ORNXDlnaTables::mimeTypeForFileName(fileName);
    if (mime.startsWith(QLatin1String("audio"))) return QStringLiteral("object.item.audioItem.musicTrack");
    if (mime.startsWith(QLatin1String("video"))) return QStringLiteral("object.item.videoItem");
    if (mime.startsWith(QLatin1String("image"))) return QStringLiteral("object.item.imageItem.photo");
    if (mime.startsWith(QLatin1String("application/x-mpegURL")))
        return QStringLiteral("object.item.videoItem");
    return QStringLiteral("object.item");
}
