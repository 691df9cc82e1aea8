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
    // `fromOwnServer`: our own HTTP server made the playlist that names it from the app's own
    // files.
    ORNXHLSPlaylistItem(const QUrl& url, const QVariantMap& attributes, bool fromOwnServer = false);

    QUrl URL() const { return url_; }
    uint64_t itemType() const { return itemType_; }
    double duration() const { return duration_; }
    int64_t bandwidth() const { return bandwidth_; }
    // Whether fetching it may reach our own HTTP server: only a URI that our own server's
    // playlist names may (see ORNXFetchTarget); one from any other server never does.
    bool mayReachOwnServer() const { return fromOwnServer_; }
    QString description() const;

private:
    QUrl url_;
    uint64_t itemType_ = MediaSegment;
    double duration_ = 0;
    int64_t bandwidth_ = 0;
    bool fromOwnServer_ = false;
};
