// The playlist side of a stream context made for a remote HLS source: loads the playlist,
// follows a master playlist to one variant (chosen by the "HLSBandWidth_Setting" user
// default), reloads a live playlist on a schedule and answers which segment has a given
// sequence number (waiting for a reload when it is not published yet).
//
// Reloads: an unchanged live playlist after half its target duration, a changed one after
// its last segment's duration, 10 s when neither is known; a failed reload is tried again
// after kFirstRetryDelayNs, doubling up to kMaxRetryDelayNs. A finished playlist is never
// reloaded, and nothing is reloaded or answered after close().
//
// Thread-safety: every operation may be called from any thread; reload timers run on the
// given task runner, loads complete on whatever thread the loader answers on, and the
// completions and handlers run there, outside the source's lock.
#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "platform/Mutex.h"
#include "server/hls/ORNXHLSPlaylist.h"

namespace orv {
class TaskRunner;
}

// Errors of the HLS client, in the domain "com.orvantide.HLSClient".
enum class ORNXHLSClientError : int {
    NoPlaylist = 1,        // the playlist could not be loaded (or holds nothing to play)
    BeforeLiveWindow = 2,  // the segment has left the live window
    AfterEnd = 3,          // the segment lies past the end of a finished playlist
};

class ORNXHLSPlaylistSource : public std::enable_shared_from_this<ORNXHLSPlaylistSource> {
public:
    using Playlist = std::shared_ptr<const ORNXHLSPlaylist>;
    // `fromOwnServer`: our own HTTP server made the answer from the app's own files (it relays
    // nothing from another server there, ORNXHTTPConnection::answersWithAppsOwnContent).
    using LoadResult =
        std::function<void(std::optional<QByteArray> body, const QString& error, bool fromOwnServer)>;
    using OwnServer = ORNXFetchTarget::OwnServer;
    // Fetches a playlist's bytes (a 2xx answer) or reports an error; our own HTTP server only
    // with `scope` Reachable: the source's own URL (the app produced it) and the URIs of a
    // playlist that our own server made from the app's own files.
    using Loader = std::function<void(const QUrl& url, OwnServer scope, LoadResult done)>;
    using OpenCompletion = std::function<void(std::optional<ORNXHLSClientError> error)>;
    using SegmentHandler = std::function<void(std::shared_ptr<const ORNXHLSPlaylistItem> item,
                                              std::optional<ORNXHLSClientError> error)>;

    static constexpr int64_t kLoadTimeoutNs = 5'000'000'000;
    static constexpr int64_t kDefaultReloadDelayNs = 10'000'000'000;
    static constexpr int64_t kFirstRetryDelayNs = 1'000'000'000;
    static constexpr int64_t kMaxRetryDelayNs = 30'000'000'000;
    static constexpr int kMaxPlaylistLevels = 4;  // master playlists naming master playlists
    static inline const QString kErrorDomain = QStringLiteral("com.orvantide.HLSClient");
    static inline const QString kBandwidthSettingKey = QStringLiteral("HLSBandWidth_Setting");

    // `loader` and `runner` default to HTTP fetches and the network thread.
    static std::shared_ptr<ORNXHLSPlaylistSource> create(const QUrl& playlistURL, Loader loader = {},
                                                         orv::TaskRunner* runner = nullptr);
    // The default loader: a GET with a 5-second time-out through the fetcher, never to this
    // machine but, with `scope` Reachable, to our own HTTP server.
    static void fetchPlaylist(const QUrl& url, OwnServer scope, LoadResult done);
    // The index of the variant a setting value chooses among `count` variants sorted by
    // bandwidth: 0 the second highest, 1 the one just below the middle, else the lowest.
    static int64_t variantIndexForSetting(int64_t setting, int64_t count);

    void setPlaylistData(const QByteArray& data);
    void openWithCompletionBlock(OpenCompletion completion);
    void openNativeHLS(OpenCompletion completion);
    void loadPlaylistWithURL(const QUrl& url, OwnServer scope,
                             std::function<void(Playlist, std::optional<QString> error)> done);

    Playlist playlist() const;
    Playlist variantPlaylist() const;
    int64_t currentStreamIndex() const;
    QUrl currentStreamPlaylistURL() const;
    // Whether loading currentStreamPlaylistURL() may reach our own server.
    OwnServer currentStreamPlaylistScope() const;
    int64_t currentMediaSequence() const;
    void mediaSegmentWithMediaSequence(int64_t sequence, SegmentHandler handler);
    // Stops reloads; a pending segment request is dropped.
    void close();
    bool isClosed() const;

private:
    ORNXHLSPlaylistSource(const QUrl& playlistURL, Loader loader, orv::TaskRunner& runner);
    void openWithPlaylist(Playlist playlist, int level, OpenCompletion completion);
    void chooseVariant(Playlist master, int level, OpenCompletion completion);
    void schedulePlaylistReloadWithMinimumInitialDelay(bool minimumDelay);
    void reload(Playlist old);
    void retryReload(Playlist old);

    const QUrl playlistURL_;
    const Loader loader_;
    orv::TaskRunner& runner_;

    mutable orv::Mutex mutex_;
    std::optional<QByteArray> playlistData_ ORNX_GUARDED_BY(mutex_);
    Playlist playlist_ ORNX_GUARDED_BY(mutex_);
    Playlist variantPlaylist_ ORNX_GUARDED_BY(mutex_);
    int64_t currentStreamIndex_ ORNX_GUARDED_BY(mutex_) = 0;
    // The one segment request waiting for a reload; answers true once it has been served.
    std::function<bool()> playlistReloadHandlerBlock_ ORNX_GUARDED_BY(mutex_);
    uint64_t pendingGeneration_ ORNX_GUARDED_BY(mutex_) = 0;
    int64_t retryDelayNs_ ORNX_GUARDED_BY(mutex_) = kFirstRetryDelayNs;
    bool closed_ ORNX_GUARDED_BY(mutex_) = false;
};
