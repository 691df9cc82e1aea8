#include "facade/ORNXMoviePlayerObserver.h"

#include <QDir>
#include <cmath>

#include "ORNXCommon/ORNXBundleInfo.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaPlayList.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "facade/ORNXServiceControl.h"
#include "facade/OrvantidePrivate.h"
#include "platform/Check.h"
#include "server/http/ORNXHTTPServer.h"

namespace {
// The maker's hosts, by a text of their bundle identifier; the first match names the item.
struct HostTitle {
    const char* identifierPart;
    const char* title;
};
constexpr HostTitle kHostTitles[] = {
    {"net.marrowapps.tessaview", "Tessaview"},
    {"net.marrowapps.clipmarrowmac", "Clipmarrow"},
    {"net.marrowapps.Snapmarrow", "Snapmarrow"},
    {"net.marrowapps.festmarrowios", "Festmarrow"},
};
constexpr const char* kDefaultTitle = "Orvantide";

// The extension of the last component of a path or URL text ("" when it has none).
QString pathExtension(const QString& text)
{
    const QString last = text.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1);
}
}  // namespace

ORNXMoviePlayerObserver& ORNXMoviePlayerObserver::sharedInstance()
{
    static auto* instance = new ORNXMoviePlayerObserver();  // lives for the process
    return *instance;
}

QString ORNXMoviePlayerObserver::titleForBundleIdentifier(const QString& bundleIdentifier)
{
    for (const HostTitle& row : kHostTitles)
        if (bundleIdentifier.contains(QLatin1String(row.identifierPart)))
            return QString::fromLatin1(row.title);
    return QString::fromLatin1(kDefaultTitle);
}

void ORNXMoviePlayerObserver::transferPlaybackToCurrentRenderer(const QUrl& url, double playbackTime,
                                                                double duration, const QString& location,
                                                                const ORNXPlaybackOptionsRef& options)
{
    ORNX_DCHECK_ON_MAIN();
    const QUrl playable = playableURL(url, location);
    const QString title = titleForBundleIdentifier(ORNXBundleInfo::bundleIdentifier());
    auto playlist = mediaPlayListWithURL(playable, playbackTime, duration, title, options);
    standalonePlaylist_.set(playlist);
    if (const auto delegate = OrvantidePrivate::sharedInstance().delegate())
        delegate->willStartPlayURL(playable);
    ORNXNotifications::Post(ORNX_SET_RENDERER_PLAYLIST, std::static_pointer_cast<void>(playlist));
}

QUrl ORNXMoviePlayerObserver::playableURL(const QUrl& url, const QString& location) const
{
    if (!url.isLocalFile() || !QDir::isAbsolutePath(url.toLocalFile())) return url;
    const QString path = url.toLocalFile();
    const auto control = ORNXServiceControl::installed();
    const auto server = control ? control->httpServer() : nullptr;
    if (!server) {
        ORNXLog(this, QStringLiteral("No HTTP server to serve %1").arg(path));
        return {};
    }
    // Only this file is registered for serving; the folder gives it its URL path. Other URLs
    // (the mirroring stream, remote media) never move the document root.
    server->setDocumentRoot(location);
    const QUrl served = server->URLForLocalPath(path);
    if (!served.isValid())
        ORNXLog(this,
                QStringLiteral("No server URL for %1 (document root %2)").arg(path, server->documentRoot()));
    return served;
}

std::shared_ptr<ORNXMediaPlayList> ORNXMoviePlayerObserver::mediaPlayListWithURL(
    const QUrl& url, double playbackTime, double duration, const QString& title,
    const ORNXPlaybackOptionsRef& options) const
{
    const std::optional<QString> uri =
        url.isEmpty() ? std::nullopt : std::optional<QString>(url.toString(QUrl::FullyEncoded));
    const int64_t seconds = std::isfinite(duration) ? static_cast<int64_t>(std::trunc(duration)) : 0;
    auto item = ORNXMediaItem::createWithUri(uri, title, seconds);
    item->setObjectID(uri);
    item->setPlaybackOptions(options);
    if (pathExtension(uri.value_or(QString())) == QLatin1String("jpg")) {
        item->setFilename(kPhotoFileName);
        item->setMediaType(ORNXMediaTypePhoto);
    } else {
        const QString last = url.path(QUrl::FullyDecoded).section(QLatin1Char('/'), -1);
        item->setFilename(pathExtension(last).isEmpty() ? kDefaultFileName : last);
        item->setMediaType(ORNXMediaTypeVideo);
    }

    auto playlist = ORNXMediaPlayList::create();
    playlist->addItem(item, true);
    playlist->setPlaylistType(ORNXMediaPlayList::PlaylistAll);
    playlist->setSeekAtStart(true);
    playlist->setCurrentMediaIndex(0);
    playlist->setCurrentTrackPosition(playbackTime);
    playlist->setPlaybackOptions(options);
    playlist->setAllItems();
    return playlist;
}

std::shared_ptr<ORNXMediaPlayList> ORNXMoviePlayerObserver::standalonePlaylist() const
{
    return standalonePlaylist_.snapshot();
}
