// One stream that televisions fetch from the embedded HTTP server under a context id (the
// last path component of "/mirror/<id>", "/hls/<id>", "/hls_native/<id>").
//
// For the screen stream the context is the id of the URL and the buffer that every HTTP
// connection of that URL shares: the live-screen response appends the host's transport
// stream, and each connection reads it from its own position.
//
// Thread-safety: every operation may be called from any thread. The id and the renderer
// alias are one guarded group; the shared buffer's state (read positions, connections, the
// host read in flight) is guarded by the context's lock.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Guarded.h"
#include "platform/Mutex.h"
#include "server/hls/DataBuffer.h"
#include "server/hls/TSJoinPoints.h"

class ORNXHTTPConnection;
class ORNXHLSPlaylistSource;
class ORNXHLSStreamReader;
enum class ORNXHLSClientError : int;
class ORNXHTTPConnectionBase;
namespace orv {
class TaskRunner;
}  // namespace orv

class ORNXHLSClientContext : public std::enable_shared_from_this<ORNXHLSClientContext> {
public:
    // The buffer is trimmed once it holds more than this: about 100 s of an 8 Mb/s stream,
    // room for a television that reconnects to start again from the buffer's start.
    static constexpr uint64_t kTrimThreshold = 100'000'000;
    // A reader further behind the newest byte than this is moved forward at a trim, so one
    // stalled television cannot hold the buffer; half the threshold, so a trim frees at
    // least half of it.
    static constexpr uint64_t kMaxReaderLag = kTrimThreshold / 2;
    // A lagging reader skips whole multiples of this: the least common multiple of the
    // 188-byte and 192-byte packet forms, so it stays on its packet boundary in either form.
    static constexpr uint64_t kSkipGranule = 9024;
    // A reader promised a fresh key frame joins as a reader without that promise when none
    // has come after this many bytes (several seconds of a mirroring stream): a host that
    // promised one and made none must not keep the television waiting for good.
    static constexpr uint64_t kFreshKeyFrameWaitBytes = 4'000'000;

    explicit ORNXHLSClientContext(const QUrl& playlistURL);
    ~ORNXHLSClientContext();
    ORNXHLSClientContext(const ORNXHLSClientContext&) = delete;
    ORNXHLSClientContext& operator=(const ORNXHLSClientContext&) = delete;

    QString contextID() const;
    void setContextID(const QString& contextID);
    QUrl playlistURL() const { return playlistURL_; }
    QString rendererAlias() const;
    void setRendererAlias(const QString& alias);
    bool shouldResetForEachConnection() const { return shouldResetForEachConnection_.load(); }
    void setShouldResetForEachConnection(bool reset) { shouldResetForEachConnection_.store(reset); }
    // The context stands for the mirrored screen (its URL has the "mirror" scheme).
    bool isMirrorContext() const;

    // DLNA descriptors of the stream.
    static QString httpContentType();
    QString didlContentType() const;
    QString protocolInfo() const;
    static QString contentFeatures();

    // Connections that opened a live-screen response on this context (held weakly: a
    // connection that has gone is skipped). Notes where the stream stands at its request.
    void addConnection(const std::shared_ptr<ORNXHTTPConnection>& connection);
    // The host makes a key frame for this connection's request (after addConnection): unless
    // it takes the stream from its start, the connection starts at the first key frame that
    // arrives after its request, and gets nothing before it.
    void joinAtNextKeyFrame(const ORNXHTTPConnection& connection);
    std::vector<std::shared_ptr<ORNXHTTPConnection>> connections() const;

    // Appends stream bytes to the shared buffer (trimming it first when it is too large).
    // Ignored once the context is closed.
    void putData(const QByteArray& data);
    // The connection's next bytes from its own read position, at most `maxLength`; empty
    // when it has read everything held. A connection's first bytes: for the stream's first
    // reader, or with the reset flag, the oldest byte held; for a connection promised a key
    // frame (joinAtNextKeyFrame), that key frame with the program tables in force there
    // before it (empty until it has arrived); otherwise the most recent key frame held, with
    // the tables; for a stream without known key frames, the packet boundary at or after the
    // furthest position of the readers still connected.
    QByteArray availableDataForConnection(const ORNXHTTPConnection& connection, uint64_t maxLength);
    uint64_t bufferedLength() const { return streamData_.length(); }

    // One pull chain per context feeds the shared buffer: one host read at a time, so blocks
    // arrive in the order the host produced them, and after an empty answer one pause for
    // everyone. beginHostPull() answers true when the caller should ask the host now (and
    // must then call finishHostPull or cancelHostPull); false when a read is in flight or
    // the pulls are paused, in which case `wake` (if any) runs once data has been put or the
    // pause has ended.
    bool beginHostPull(std::function<void()> wake);
    // The host's answer. Data is put and every waiting reader woken, `wakePuller` with them.
    // An empty answer (an idle host) with a `runner` instead holds every pull for `pauseNs`
    // on that runner; the waiting readers, `wakePuller` among them, wake when it ends. So an
    // idle host is asked once per pause, however many readers wait.
    void finishHostPull(const QByteArray& data, std::function<void()> wakePuller = {},
                        orv::TaskRunner* runner = nullptr, int64_t pauseNs = 0);
    // The host took no request (it does not stream): nothing will arrive.
    void cancelHostPull();

    // Stops every connection of the context, empties the buffer and refuses further data.
    void close();
    bool isClosed() const { return closed_.load(); }

    // True when no live connection has read from the context for `timeoutNs` up to `nowNs`.
    bool hasBeenIdle(int64_t nowNs, int64_t timeoutNs) const;

    // A remote HLS source: the playlist side (made on first use; none for a mirror context),
    // and the segment reader that "/hls/" responses read. close() stops both.
    using OpenCompletion = std::function<void(std::optional<ORNXHLSClientError> error)>;
    // Loads the playlist and chooses a variant; a mirror context completes with NoPlaylist.
    void openWithCompletionBlock(OpenCompletion completion);
    // Loads the playlist once, for devices that play HLS themselves.
    void openNativeHLS(OpenCompletion completion);
    std::shared_ptr<ORNXHLSPlaylistSource> playlistSource();
    std::shared_ptr<ORNXHLSPlaylistSource> existingPlaylistSource() const;
    std::shared_ptr<ORNXHLSStreamReader> streamReader();

private:
    struct Identity {
        QString contextID;
        QString rendererAlias;
    };
    struct HLSParts {
        std::shared_ptr<ORNXHLSPlaylistSource> source;
        std::shared_ptr<ORNXHLSStreamReader> reader;
    };
    void closeHLSSource();
    // One reading connection: where it reads, and the tables it gets before that.
    struct Reader {
        uint64_t position = 0;
        QByteArray tables;
        std::weak_ptr<const ORNXHTTPConnectionBase> connection;
    };
    // Where a connection's request came in (absolute offset), before it reads.
    struct JoinMark {
        uint64_t requestedAt = 0;
        bool freshKeyFrame = false;
        std::weak_ptr<const ORNXHTTPConnectionBase> connection;
    };
    static bool hasLeft(const Reader& reader);
    // Where a new reader starts (and the tables it gets first); none while it waits for its
    // key frame.
    std::optional<uint64_t> joinPositionLocked(const QString& key, QByteArray* tables) ORNX_REQUIRES(mutex_);
    uint64_t usualJoinPositionLocked(QByteArray* tables) ORNX_REQUIRES(mutex_);
    void appendLocked(const QByteArray& data) ORNX_REQUIRES(mutex_);
    void dropFrontLocked(uint64_t count) ORNX_REQUIRES(mutex_);
    void trimLocked() ORNX_REQUIRES(mutex_);
    void endPullPause();
    void touchLocked() ORNX_REQUIRES(mutex_);

    const QUrl playlistURL_;
    std::atomic<bool> shouldResetForEachConnection_{false};
    std::atomic<bool> closed_{false};
    orv::Guarded<Identity> identity_;
    orv::Guarded<HLSParts> hls_;

    mutable orv::Mutex mutex_;
    // Changed under mutex_ (appends and trims go with the read positions); its length is also
    // read without it (bufferedLength), which the buffer's own lock allows.
    DataBuffer streamData_;
    // Offset of the buffer's first byte in the numbering of everything ever put.
    uint64_t bufferStart_ ORNX_GUARDED_BY(mutex_) = 0;
    TSJoinPoints joinPoints_ ORNX_GUARDED_BY(mutex_);
    // connection sequenceID -> its reader
    QHash<QString, Reader> connectionDataPointers_ ORNX_GUARDED_BY(mutex_);
    // connection sequenceID -> where its request came in, until its first read
    QHash<QString, JoinMark> joinMarks_ ORNX_GUARDED_BY(mutex_);
    bool hadReaders_ ORNX_GUARDED_BY(mutex_) = false;
    std::vector<std::weak_ptr<ORNXHTTPConnection>> connections_ ORNX_GUARDED_BY(mutex_);
    bool hostPullInFlight_ ORNX_GUARDED_BY(mutex_) = false;
    bool pullsPaused_ ORNX_GUARDED_BY(mutex_) = false;
    std::vector<std::function<void()>> pullWaiters_ ORNX_GUARDED_BY(mutex_);
    int64_t lastReadNs_ ORNX_GUARDED_BY(mutex_) = 0;
};
