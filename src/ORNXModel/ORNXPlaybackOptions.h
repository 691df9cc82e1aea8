// The immutable options of one playback request, attached to a media item or a playlist and
// read by the playback side of the renderer control and the Cast client.
#pragma once
#include <QString>
#include <memory>
#include <optional>

class ORNXPlaybackOptions;
using ORNXPlaybackOptionsRef = std::shared_ptr<const ORNXPlaybackOptions>;

class ORNXPlaybackOptions {
public:
    // Every flag off and no strings.
    static ORNXPlaybackOptionsRef defaultOptions();
    static ORNXPlaybackOptionsRef create(bool disableProxy, bool disableRedirectFollower, bool forceNativeHLS,
                                         std::optional<QString> forceContentType,
                                         std::optional<QString> forcedDLNAFlags);

    // Playback must not go through the local media proxy.
    bool disableProxy() const { return disableProxy_; }
    // HTTP redirects of the media URL are not resolved before playback.
    bool disableRedirectFollower() const { return disableRedirectFollower_; }
    // An HLS URL goes to the device as it is.
    bool forceNativeHLS() const { return forceNativeHLS_; }
    // Content type to announce instead of the guessed one.
    const std::optional<QString>& forcedContentType() const { return forcedContentType_; }
    // The fourth protocolInfo field to send instead of the computed one.
    const std::optional<QString>& forcedDLNAFlags() const { return forcedDLNAFlags_; }

private:
    ORNXPlaybackOptions() = default;
    bool disableProxy_ = false;
    bool disableRedirectFollower_ = false;
    bool forceNativeHLS_ = false;
    std::optional<QString> forcedContentType_;
    std::optional<QString> forcedDLNAFlags_;
};
