// The media status of the receiver application, built by the media channel from one message
// and never changed after it is handed out (shared as std::shared_ptr<const OCMediaStatus>).
// The Chromecast controller sends it in its state notification under
// "ORNXChromecastRendererState".
#pragma once
#include <QMetaType>
#include <cstdint>
#include <memory>

#include "cast/OCMediaInformation.h"

class OCMediaStatus {
public:
    // playerState codes, from the receiver's "playerState" text.
    static constexpr int64_t kPlayerStateUnknown = 0;  // any other text, or none
    static constexpr int64_t kPlayerStateIdle = 1;
    static constexpr int64_t kPlayerStatePlaying = 2;
    static constexpr int64_t kPlayerStatePaused = 3;
    static constexpr int64_t kPlayerStateBuffering = 4;
    // idleReason codes, from the receiver's "idleReason" text. 0: none given; every reason is
    // non-zero, so a consumer tells "stopped" from "idle", and FINISHED from the rest.
    static constexpr int64_t kIdleReasonNone = 0;
    static constexpr int64_t kIdleReasonFinished = 1;
    static constexpr int64_t kIdleReasonCancelled = 2;
    static constexpr int64_t kIdleReasonInterrupted = 3;
    static constexpr int64_t kIdleReasonError = 4;
    static constexpr int64_t kIdleReasonOther = 5;  // a text outside the four above

    OCMediaStatus(int64_t mediaSessionID, std::shared_ptr<const OCMediaInformation> mediaInformation)
        : mediaSessionID_(mediaSessionID), mediaInformation_(std::move(mediaInformation))
    {
    }

    int64_t mediaSessionID() const { return mediaSessionID_; }
    const std::shared_ptr<const OCMediaInformation>& mediaInformation() const { return mediaInformation_; }
    int64_t playerState() const { return playerState_; }
    void setPlayerState(int64_t state) { playerState_ = state; }
    int64_t idleReason() const { return idleReason_; }
    void setIdleReason(int64_t reason) { idleReason_ = reason; }
    float playbackRate() const { return playbackRate_; }
    void setPlaybackRate(float rate) { playbackRate_ = rate; }
    double streamPosition() const { return streamPosition_; }  // seconds
    void setStreamPosition(double seconds) { streamPosition_ = seconds; }
    float volume() const { return volume_; }
    void setVolume(float volume) { volume_ = volume; }
    bool isMuted() const { return isMuted_; }
    void setIsMuted(bool muted) { isMuted_ = muted; }

    // The codes of the receiver's texts (exact, case-sensitive).
    static int64_t playerStateFromText(const QString& text);
    static int64_t idleReasonFromText(const QString& text);

private:
    int64_t mediaSessionID_;
    std::shared_ptr<const OCMediaInformation> mediaInformation_;
    int64_t playerState_ = kPlayerStateUnknown;
    int64_t idleReason_ = kIdleReasonNone;
    float playbackRate_ = 0;
    double streamPosition_ = 0;
    float volume_ = 0;
    bool isMuted_ = false;
};

using OCMediaStatusRef = std::shared_ptr<const OCMediaStatus>;
Q_DECLARE_METATYPE(OCMediaStatusRef)
