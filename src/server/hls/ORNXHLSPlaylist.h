// An HLS playlist (M3U8) parsed into its numbers, flags and entries, with a normalised copy
// of its text in which every URI is absolute.
//
// The parser understands "#EXTM3U", "#EXTINF", "#EXT-X-STREAM-INF" (its BANDWIDTH),
// "#EXT-X-TARGETDURATION", "#EXT-X-MEDIA-SEQUENCE", "#EXT-X-VERSION", "#EXT-X-PLAYLIST-TYPE",
// "#EXT-X-ENDLIST" and "#EXT-X-DISCONTINUITY"; every other "#" line passes into the
// normalised text untouched. A playlist is parsed once, in its constructor, and is then
// read-only (any thread).
//
// "#EXT-X-DISCONTINUITY" drops the entries read before it; the media sequence number then
// moves on by the number dropped, so that sequence numbers keep naming the same segments.
#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <vector>

#include "server/hls/ORNXHLSPlaylistItem.h"

class ORNXHLSPlaylist {
public:
    // Characters of a playlist that go to the log as it is parsed: a master playlist or a
    // live window whole, the start of a long one.
    static constexpr qsizetype kLoggedPlaylistChars = 4096;
    enum PlaylistType : uint64_t { NotGiven = 0, Event = 1, VOD = 2 };
    using Item = std::shared_ptr<const ORNXHLSPlaylistItem>;

    // `url` resolves the URIs; it may be empty for a text given without one. `servedByOwnServer`:
    // our own HTTP server made this text from the app's own files, so its URIs may lead back
    // there.
    ORNXHLSPlaylist(const QUrl& url, const QByteArray& data, bool servedByOwnServer = false);

    QUrl URL() const { return url_; }
    bool servedByOwnServer() const { return servedByOwnServer_; }
    const std::vector<Item>& items() const { return items_; }
    int64_t protocolVersion() const { return protocolVersion_; }
    int64_t mediaSequence() const { return mediaSequence_; }
    int64_t targetDuration() const { return targetDuration_; }
    uint64_t type() const { return type_; }
    // The sum of the entries' durations; 0 unless the playlist is finished.
    double totalDuration() const { return totalDuration_; }
    bool isValid() const { return valid_; }
    bool isEndlist() const { return endlist_; }
    const QString& stringRepresentation() const { return stringRepresentation_; }

    // There are entries and the first is a media segment.
    bool isStreamPlaylist() const;
    // Same media sequence number, same number of entries, same URL.
    bool isEqualToPlaylist(const ORNXHLSPlaylist& other) const;
    bool containsSequenceNumber(int64_t sequence) const;
    Item mediaSegmentWithSequenceNumber(int64_t sequence) const;
    QUrl mediaSegmentURLWithSequenceNumber(int64_t sequence) const;
    // The normalised text through the master-playlist filter; the normalised text itself
    // when the filtered one names no http URL.
    QString filteredString() const;
    QString description() const;

private:
    void parseData(const QByteArray& data);
    // One line; false ends the parse.
    void parseTag(const QString& line, QVariantMap& attributes, std::vector<Item>& items);
    static void parseStreamInfAttributes(const QString& value, QVariantMap& attributes);

    QUrl url_;
    bool servedByOwnServer_ = false;
    std::vector<Item> items_;
    int64_t protocolVersion_ = 0;
    int64_t mediaSequence_ = 0;
    int64_t targetDuration_ = 0;
    uint64_t type_ = NotGiven;
    double totalDuration_ = 0;
    bool valid_ = false;
    bool endlist_ = false;
    QString stringRepresentation_;
};
