#include "server/hls/ORNXHLSPlaylistItem.h"

ORNXHLSPlaylistItem::ORNXHLSPlaylistItem(const QUrl& url, const QVariantMap& attributes, bool fromOwnServer)
    : url_(url),
      itemType_(attributes.value(QStringLiteral("itemType")).toULongLong()),
      duration_(attributes.value(QStringLiteral("duration")).toDouble()),
      bandwidth_(attributes.value(QStringLiteral("bandwidth")).toLongLong()),
      fromOwnServer_(fromOwnServer)
{
}

QString ORNXHLSPlaylistItem::description() const
{
    return QStringLiteral("<ORNXHLSPlaylistItem: %1> {path=%2, duration=%3, bandwidth=%4, type=%5}")
        .arg(QString::number(quintptr(this), 16), url_.toString(), QString::number(duration_, 'f', 1),
             QString::number(bandwidth_),
             itemType_ == VariantPlaylist ? QStringLiteral("playlist") : QStringLiteral("segment"));
}
