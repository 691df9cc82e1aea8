// Turns a request to play a URL on the current device into work for the current renderer
// controller: a local file becomes the HTTP server's URL for it (registering that one file
// for serving), the URL is wrapped in a one-item playlist with a start position, the host is
// told that playback is about to start, and the playlist is posted to the renderer
// controller (ORNX_SET_RENDERER_PLAYLIST). Every URL play command of the device-and-media
// API goes through it: files, remote media and the mirroring stream.
//
// One per process. Main thread.
#pragma once
#include <QString>
#include <QUrl>
#include <memory>

#include "ORNXModel/ORNXPlaybackOptions.h"
#include "platform/Guarded.h"

class ORNXMediaPlayList;

class ORNXMoviePlayerObserver {
public:
    // Photos are handed to renderers under this name, other media without a file name of
    // their own under kDefaultFileName.
    static inline const QString kPhotoFileName = QStringLiteral("plaatje.jpg");
    static inline const QString kDefaultFileName = QStringLiteral("dummy.ts");

    static ORNXMoviePlayerObserver& sharedInstance();

    // Plays `url` on the current renderer from `playbackTime` seconds. `location` is the folder
    // of a local file (the file is served from there); other URLs leave the server as it is.
    void transferPlaybackToCurrentRenderer(const QUrl& url, double playbackTime, double duration,
                                           const QString& location, const ORNXPlaybackOptionsRef& options);
    // A playlist of one item for `url` (no URI for an empty URL), its duration truncated to
    // whole seconds, positioned at `playbackTime`.
    std::shared_ptr<ORNXMediaPlayList> mediaPlayListWithURL(const QUrl& url, double playbackTime,
                                                            double duration, const QString& title,
                                                            const ORNXPlaybackOptionsRef& options) const;
    // The last playlist built by a transfer.
    std::shared_ptr<ORNXMediaPlayList> standalonePlaylist() const;

    // The item title for the host with this bundle identifier ("Orvantide" for this product).
    static QString titleForBundleIdentifier(const QString& bundleIdentifier);

private:
    ORNXMoviePlayerObserver() = default;
    // The server's URL for a local file URL (registering the file); other URLs unchanged.
    QUrl playableURL(const QUrl& url, const QString& location) const;

    orv::Guarded<std::shared_ptr<ORNXMediaPlayList>> standalonePlaylist_;
};
