// The device-and-media API: plays, stops and controls media on any device through one
// object, and publishes the playback state of the current device.
//
// Published state: each property has a getter, a setter and a change signal. A set always
// emits the signal (as a property observer would see it), on the thread that sets it; a
// caller that wants "only on change" compares first. Getters and setters are thread-safe:
// the published state is one guarded group.
#pragma once
#include <QObject>
#include <QUrl>
#include <cstdint>
#include <memory>

#include "platform/Guarded.h"

class ORNXRendererDevice;

// The transport state published for the current device: the renderer's code plus one.
enum ORNXDeviceTransportState : int32_t {
    ORNXDeviceTransportStateUndefined = 0,
    ORNXDeviceTransportStatePlaying = 1,
    ORNXDeviceTransportStatePaused = 2,
    ORNXDeviceTransportStateStopped = 3,
    ORNXDeviceTransportStateTransitioning = 4,
    ORNXDeviceTransportStateNoMediaPresent = 5,
    ORNXDeviceTransportStateBuffering = 6,
};

// Always owned by a shared_ptr (sharedInstance): deferred updates hold it weakly.
class Orvantide_DevicesAndMedia : public QObject,
                                  public std::enable_shared_from_this<Orvantide_DevicesAndMedia> {
    Q_OBJECT
public:
    // The one instance: the installed one, else a default created on first use under a lock.
    static std::shared_ptr<Orvantide_DevicesAndMedia> sharedInstance();
    // Replaces the instance (tests install a subclass; nullptr restores the default).
    static void setSharedInstance(std::shared_ptr<Orvantide_DevicesAndMedia> instance);

    Orvantide_DevicesAndMedia();
    ~Orvantide_DevicesAndMedia() override;

    // Commands (class operations forward to the instance's virtual operations).
    // Plays `url` on `device` (duration 0, no playback options); failures reach the host
    // later through playbackFailedWithError and the published transport state.
    static void playMedia(const QUrl& url, const std::shared_ptr<ORNXRendererDevice>& device,
                          bool fromExtension);
    // Stops playback on `device` without a forced reset.
    static void stopMediaOnDevice(const std::shared_ptr<ORNXRendererDevice>& device);
    // Whether `device` takes the framed CMAF stream.
    static bool doesSupportCMAF(const std::shared_ptr<ORNXRendererDevice>& device);

    virtual void playMediaOnDevice(const QUrl& url, const std::shared_ptr<ORNXRendererDevice>& device,
                                   bool fromExtension);
    virtual void stopMediaOnDeviceWithReset(const std::shared_ptr<ORNXRendererDevice>& device,
                                            bool forceReset);
    virtual bool supportsCMAF(const std::shared_ptr<ORNXRendererDevice>& device);
    // Publishes a renderer transport state code (0 PLAYING ... 5 buffering) as code + 1, later
    // on the main thread (callable from any thread).
    virtual void copyState(int32_t rendererTransportState);

    // Published state.
    int32_t transportState() const;  // ORNXDeviceTransportState
    void setTransportState(int32_t state);
    double trackPosition() const;  // seconds
    void setTrackPosition(double seconds);
    double duration() const;  // seconds
    void setDuration(double seconds);
    double relativePlaybackPosition() const;  // 0..1
    void setRelativePlaybackPosition(double position);
    float volume() const;
    void setVolume(float volume);
    bool mute() const;
    void setMute(bool mute);
    int32_t qualityTier() const;  // 1..4, initially 4
    void setQualityTier(int32_t tier);
    bool playbackCompleted() const;
    void setPlaybackCompleted(bool completed);
    bool playbackRequested() const;
    void setPlaybackRequested(bool requested);
    int64_t deviceCount() const;
    void setDeviceCount(int64_t count);

signals:
    void transportStateChanged(int32_t state);
    void trackPositionChanged(double seconds);
    void durationChanged(double seconds);
    void relativePlaybackPositionChanged(double position);
    void volumeChanged(float volume);
    void muteChanged(bool mute);
    void qualityTierChanged(int32_t tier);
    void playbackCompletedChanged(bool completed);
    void playbackRequestedChanged(bool requested);
    void deviceCountChanged(int64_t count);

private:
    static constexpr int32_t kInitialQualityTier = 4;  // the best tier until a receiver app reports one

    struct Published {
        int32_t transportState = ORNXDeviceTransportStateUndefined;
        double trackPosition = 0;
        double duration = 0;
        double relativePlaybackPosition = 0;
        float volume = 0;
        bool mute = false;
        int32_t qualityTier = kInitialQualityTier;
        bool playbackCompleted = false;
        bool playbackRequested = false;
        int64_t deviceCount = 0;
    };
    orv::Guarded<Published> published_;
};
