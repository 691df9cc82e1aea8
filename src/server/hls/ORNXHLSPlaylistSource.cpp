#include "server/hls/ORNXHLSPlaylistSource.h"

#include <QNetworkRequest>

#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "platform/Settings.h"
#include "platform/TaskRunner.h"
#include "server/http/ORNXHTTPConnection.h"

namespace {
// A playlist is text of a few kilobytes; a VOD playlist of many hours stays far below this.
constexpr qint64 kMaxPlaylistBytes = 8 * 1024 * 1024;

int64_t seconds(double s)
{
    return int64_t(s * 1e9);
}
}  // namespace

std::shared_ptr<ORNXHLSPlaylistSource> ORNXHLSPlaylistSource::create(const QUrl& playlistURL, Loader loader,
                                                                     orv::TaskRunner* runner)
{
    if (!loader) loader = &ORNXHLSPlaylistSource::fetchPlaylist;
    return std::shared_ptr<ORNXHLSPlaylistSource>(new ORNXHLSPlaylistSource(
        playlistURL, std::move(loader), runner ? *runner : ORNXNetworking::networkRunner()));
}

ORNXHLSPlaylistSource::ORNXHLSPlaylistSource(const QUrl& playlistURL, Loader loader, orv::TaskRunner& runner)
    : playlistURL_(playlistURL), loader_(std::move(loader)), runner_(runner)
{
}

void ORNXHLSPlaylistSource::fetchPlaylist(const QUrl& url, OwnServer scope, LoadResult done)
{
    ORNXFetchRequest request;
    request.request = QNetworkRequest(url);
    ORNXFetchPolicy policy;
    policy.httpsOnly = false;
    policy.allowsDowngrade = true;
    policy.maxBytes = kMaxPlaylistBytes;
    policy.timeoutNs = kLoadTimeoutNs;
    policy.refusesLocalTargets = true;
    policy.reachesOwnServer = scope == OwnServer::Reachable;
    ORNXFetcher::Handlers handlers;
    handlers.finished = [done](const ORNXFetchResult& result) {
        // Our own server's answer counts as the app's own only where it did not relay it.
        if (result.isSuccess())
            return done(result.body, QString(),
                        result.answeredByOwnServer &&
                            ORNXHTTPConnection::answersWithAppsOwnContent(result.finalURL()));
        done(std::nullopt,
             result.error ? result.error->description()
                          : QStringLiteral("HTTP status %1").arg(result.response.statusCode),
             false);
    };
    ORNXFetcher::start(request, policy, std::move(handlers), ORNXNetworking::networkRunLoop());
}

int64_t ORNXHLSPlaylistSource::variantIndexForSetting(int64_t setting, int64_t count)
{
    int64_t index = 0;
    if (setting == 0)
        index = count - 2;
    else if (setting == 1)
        index = count / 2 - 1;
    return index < 0 ? 0 : index;
}

void ORNXHLSPlaylistSource::setPlaylistData(const QByteArray& data)
{
    orv::MutexLock lock(mutex_);
    playlistData_ = data;
}

void ORNXHLSPlaylistSource::loadPlaylistWithURL(const QUrl& url, OwnServer scope,
                                                std::function<void(Playlist, std::optional<QString>)> done)
{
    ORNXLog(this, QStringLiteral("Loading playlist: %1").arg(url.toString()));
    std::weak_ptr<ORNXHLSPlaylistSource> weak = weak_from_this();
    loader_(
        url, scope,
        [weak, url, done](std::optional<QByteArray> body, const QString& error, bool fromOwnServer) {
            auto self = weak.lock();
            if (!body) {
                ORNXLogClass("ORNXHLSPlaylistSource",
                             QStringLiteral("Failed to load playlist %1 (%2)").arg(url.toString(), error));
                return done(nullptr, error);
            }
            auto playlist = std::make_shared<const ORNXHLSPlaylist>(url, *body, fromOwnServer);
            QStringList items;
            for (const auto& item : playlist->items()) items << item->description();
            ORNXLogClass(
                "ORNXHLSPlaylistSource",
                ORNXLogText::lines(
                    QStringList{QStringLiteral("Loaded playlist %1").arg(playlist->description())} + items));
            done(std::move(playlist), std::nullopt);
        });
}

void ORNXHLSPlaylistSource::openWithCompletionBlock(OpenCompletion completion)
{
    std::optional<QByteArray> data;
    {
        orv::MutexLock lock(mutex_);
        currentStreamIndex_ = -1;
        data.swap(playlistData_);
    }
    if (data)
        return openWithPlaylist(std::make_shared<const ORNXHLSPlaylist>(QUrl(), *data), 0,
                                std::move(completion));
    std::weak_ptr<ORNXHLSPlaylistSource> weak = weak_from_this();
    loadPlaylistWithURL(playlistURL_, OwnServer::Reachable,
                        [weak, completion](Playlist playlist, std::optional<QString>) {
                            if (auto self = weak.lock())
                                return self->openWithPlaylist(std::move(playlist), 0, completion);
                            completion(ORNXHLSClientError::NoPlaylist);
                        });
}

void ORNXHLSPlaylistSource::openWithPlaylist(Playlist playlist, int level, OpenCompletion completion)
{
    if (!playlist || isClosed()) return completion(ORNXHLSClientError::NoPlaylist);
    if (playlist->isStreamPlaylist()) {
        ORNXLog(this, QStringLiteral("Found stream playlist: %1").arg(playlist->URL().toString()));
        {
            orv::MutexLock lock(mutex_);
            playlist_ = playlist;
        }
        schedulePlaylistReloadWithMinimumInitialDelay(true);
        return completion(std::nullopt);
    }
    if (playlist->items().empty()) {
        ORNXLog(this,
                QStringLiteral("The playlist %1 holds nothing to play").arg(playlist->URL().toString()));
        return completion(ORNXHLSClientError::NoPlaylist);
    }
    chooseVariant(std::move(playlist), level, std::move(completion));
}

void ORNXHLSPlaylistSource::chooseVariant(Playlist master, int level, OpenCompletion completion)
{
    if (level >= kMaxPlaylistLevels) {
        ORNXLog(this, QStringLiteral("Too many levels of master playlists"));
        return completion(ORNXHLSClientError::NoPlaylist);
    }
    const int64_t setting = orv::Settings::standard().integerValue(kBandwidthSettingKey);
    {
        orv::MutexLock lock(mutex_);
        if (variantPlaylist_) ORNXLog(this, QStringLiteral("DEBUG: more than 2 levels of playlists!"));
        variantPlaylist_ = master;
        currentStreamIndex_ = variantIndexForSetting(setting, int64_t(master->items().size()));
    }
    const QUrl url = currentStreamPlaylistURL();
    if (!url.isValid()) return completion(ORNXHLSClientError::NoPlaylist);
    std::weak_ptr<ORNXHLSPlaylistSource> weak = weak_from_this();
    loadPlaylistWithURL(url, currentStreamPlaylistScope(),
                        [weak, level, completion](Playlist playlist, std::optional<QString>) {
                            if (auto self = weak.lock())
                                return self->openWithPlaylist(std::move(playlist), level + 1, completion);
                            completion(ORNXHLSClientError::NoPlaylist);
                        });
}

void ORNXHLSPlaylistSource::openNativeHLS(OpenCompletion completion)
{
    std::weak_ptr<ORNXHLSPlaylistSource> weak = weak_from_this();
    loadPlaylistWithURL(playlistURL_, OwnServer::Reachable,
                        [weak, completion](Playlist playlist, std::optional<QString>) {
                            auto self = weak.lock();
                            if (!self || !playlist) return completion(ORNXHLSClientError::NoPlaylist);
                            {
                                orv::MutexLock lock(self->mutex_);
                                self->playlist_ = playlist;
                            }
                            completion(std::nullopt);
                        });
}

ORNXHLSPlaylistSource::Playlist ORNXHLSPlaylistSource::playlist() const
{
    orv::MutexLock lock(mutex_);
    return playlist_;
}

ORNXHLSPlaylistSource::Playlist ORNXHLSPlaylistSource::variantPlaylist() const
{
    orv::MutexLock lock(mutex_);
    return variantPlaylist_;
}

int64_t ORNXHLSPlaylistSource::currentStreamIndex() const
{
    orv::MutexLock lock(mutex_);
    return currentStreamIndex_;
}

QUrl ORNXHLSPlaylistSource::currentStreamPlaylistURL() const
{
    orv::MutexLock lock(mutex_);
    if (variantPlaylist_ && currentStreamIndex_ >= 0 &&
        currentStreamIndex_ < int64_t(variantPlaylist_->items().size()))
        return variantPlaylist_->items().at(size_t(currentStreamIndex_))->URL();
    return playlist_ ? playlist_->URL() : QUrl();
}

ORNXHLSPlaylistSource::OwnServer ORNXHLSPlaylistSource::currentStreamPlaylistScope() const
{
    orv::MutexLock lock(mutex_);
    // A variant is a URI of the master playlist; the source's own URL is the app's.
    if (variantPlaylist_ && currentStreamIndex_ >= 0 &&
        currentStreamIndex_ < int64_t(variantPlaylist_->items().size()))
        return variantPlaylist_->items().at(size_t(currentStreamIndex_))->mayReachOwnServer()
                   ? OwnServer::Reachable
                   : OwnServer::Refused;
    return OwnServer::Reachable;
}

int64_t ORNXHLSPlaylistSource::currentMediaSequence() const
{
    orv::MutexLock lock(mutex_);
    return playlist_ ? playlist_->mediaSequence() : 0;
}

void ORNXHLSPlaylistSource::schedulePlaylistReloadWithMinimumInitialDelay(bool minimumDelay)
{
    std::weak_ptr<ORNXHLSPlaylistSource> weak = weak_from_this();
    runner_.post([weak, minimumDelay] {
        auto self = weak.lock();
        if (!self) return;
        Playlist current;
        {
            orv::MutexLock lock(self->mutex_);
            if (self->closed_ || !self->playlist_ || self->playlist_->isEndlist()) return;
            current = self->playlist_;
        }
        double delay = 0;
        if (minimumDelay || current->targetDuration() == 0)
            delay = current->items().empty() ? 0 : current->items().back()->duration();
        else
            delay = double(current->targetDuration()) / 2.0;
        const int64_t delayNs = delay == 0 ? kDefaultReloadDelayNs : seconds(delay);
        ORNXLog(self.get(),
                QStringLiteral("Will reload playlist %1 in %2 seconds")
                    .arg(current->URL().toString(), QString::number(double(delayNs) / 1e9, 'f', 2)));
        self->runner_.postDelayed(delayNs, [weak, current] {
            auto self = weak.lock();
            if (!self) return;
            {
                orv::MutexLock lock(self->mutex_);
                if (self->closed_) return;
                if (self->playlist_ != current) {
                    ORNXLog(self.get(), QStringLiteral("Switched playlists."));
                    return;
                }
            }
            self->reload(current);
        });
    });
}

void ORNXHLSPlaylistSource::reload(Playlist old)
{
    std::weak_ptr<ORNXHLSPlaylistSource> weak = weak_from_this();
    loadPlaylistWithURL(currentStreamPlaylistURL(), currentStreamPlaylistScope(),
                        [weak, old](Playlist playlist, std::optional<QString>) {
                            auto self = weak.lock();
                            if (!self || self->isClosed()) return;
                            if (!playlist) return self->retryReload(old);
                            std::function<bool()> pending;
                            uint64_t generation = 0;
                            bool changed = false;
                            {
                                orv::MutexLock lock(self->mutex_);
                                self->retryDelayNs_ = kFirstRetryDelayNs;
                                changed = !playlist->isEqualToPlaylist(*old);
                                if (changed) {
                                    self->playlist_ = playlist;
                                    pending = self->playlistReloadHandlerBlock_;
                                    generation = self->pendingGeneration_;
                                }
                            }
                            if (!changed) {
                                ORNXLog(self.get(),
                                        QStringLiteral("Playlist did not change! Scheduling a reload."));
                                return self->schedulePlaylistReloadWithMinimumInitialDelay(false);
                            }
                            self->schedulePlaylistReloadWithMinimumInitialDelay(true);
                            if (pending && pending()) {
                                orv::MutexLock lock(self->mutex_);
                                // A newer request may have taken its place meanwhile.
                                if (self->pendingGeneration_ == generation)
                                    self->playlistReloadHandlerBlock_ = {};
                            }
                        });
}

void ORNXHLSPlaylistSource::retryReload(Playlist old)
{
    int64_t delayNs = 0;
    {
        orv::MutexLock lock(mutex_);
        if (closed_) return;
        delayNs = retryDelayNs_;
        retryDelayNs_ = std::min(retryDelayNs_ * 2, kMaxRetryDelayNs);
    }
    ORNXLog(this,
            QStringLiteral("Reloading the playlist failed; trying again in %1 s").arg(double(delayNs) / 1e9));
    std::weak_ptr<ORNXHLSPlaylistSource> weak = weak_from_this();
    runner_.postDelayed(delayNs, [weak, old] {
        auto self = weak.lock();
        if (!self) return;
        {
            orv::MutexLock lock(self->mutex_);
            if (self->closed_ || self->playlist_ != old) return;
        }
        self->reload(old);
    });
}

void ORNXHLSPlaylistSource::mediaSegmentWithMediaSequence(int64_t sequence, SegmentHandler handler)
{
    Playlist playlist;
    {
        orv::MutexLock lock(mutex_);
        if (!closed_ && playlist_ && !playlist_->containsSequenceNumber(sequence) &&
            sequence >= playlist_->mediaSequence() && !playlist_->isEndlist()) {
            // Not published yet: wait for a reload that brings it (replacing an earlier wait).
            std::weak_ptr<ORNXHLSPlaylistSource> weak = weak_from_this();
            ++pendingGeneration_;
            playlistReloadHandlerBlock_ = [weak, sequence, handler]() -> bool {
                auto self = weak.lock();
                const Playlist current = self ? self->playlist() : nullptr;
                if (!current) return false;
                if (auto item = current->mediaSegmentWithSequenceNumber(sequence)) {
                    handler(std::move(item), std::nullopt);
                    return true;
                }
                if (sequence < current->mediaSequence()) {
                    handler(nullptr, ORNXHLSClientError::BeforeLiveWindow);
                    return true;
                }
                return false;
            };
            return;
        }
        if (!closed_) playlist = playlist_;
    }
    if (!playlist) return handler(nullptr, ORNXHLSClientError::NoPlaylist);
    if (auto item = playlist->mediaSegmentWithSequenceNumber(sequence))
        return handler(std::move(item), std::nullopt);
    if (sequence < playlist->mediaSequence()) return handler(nullptr, ORNXHLSClientError::BeforeLiveWindow);
    handler(nullptr, ORNXHLSClientError::AfterEnd);
}

void ORNXHLSPlaylistSource::close()
{
    std::function<bool()> dropped;
    orv::MutexLock lock(mutex_);
    closed_ = true;
    dropped.swap(playlistReloadHandlerBlock_);
    playlist_.reset();
}

bool ORNXHLSPlaylistSource::isClosed() const
{
    orv::MutexLock lock(mutex_);
    return closed_;
}
