// One entry of an HLS playlist: a media segment, or a variant stream of a master playlist.
// Immutable once made.
#pragma once
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>

class ORNXHLSPlaylistItem {
public:
    enum ItemType : uint64_t { MediaSegment = 0, VariantPlaylist = 1 };

    // Reads "itemType", "duration" and "bandwidth" from the attributes (0 when missing).
    ORNXHLSPlaylistItem(const QUrl& url, const QVariantMap& attributes);

    QUrl URL() const { return url_; }
    uint64_t itemType() const { return itemType_; }
    double duration() const { return duration_; }
    int64_t bandwidth() const { return bandwidth_; }
    QString description() const;

private:
    QUrl url_;
    uint64_t itemType_ = MediaSegment;
    double duration_ = 0;
    int64_t bandwidth_ = 0;
};
