// The device-and-media API: lists the devices found so far, plays, stops and controls media
// on any device through one object, and publishes the playback state of the current device.
//
// Commands (class operations) run on the main thread; they are sent by device kind to the
// device's own client or to the renderer registry (ORNXCommandDispatch). A command for a
// device the registry does not list fails instead of acting on the current device.
//
// Published state: each property has a getter, a setter and a change signal. A set always
// emits the signal (as a property observer would see it), on the thread that sets it; a
// caller that wants "only on change" compares first. Getters and setters are thread-safe:
// the published state is one guarded group.
//
// The instance follows the renderer registry and the progress reports of the Cast, Roku,
// receiver-app and relay clients. Those reports come on many threads (UPnP, Cast, Roku,
// WebSocket, the HTTP server's connection thread); every one of them is applied on the main
// thread, in the order it arrived, so the state changes they cause are announced there. An
// observer that connects from another thread gets the signals queued or direct as Qt decides;
// reading any property from any thread is safe.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ORNXModel/ORNXPlaybackOptions.h"
#include "platform/Guarded.h"

class ORNXMediaControllerWrapper;
class ORNXMediaRenderer;
class ORNXRendererDevice;
namespace orv {
struct Notification;
}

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

    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    // The UUID of the placeholder device that stands for this computer.
    static inline const QString kThisComputerUUID = QStringLiteral("iOS");

    // Starts following the registry and the clients' reports (see the class comment). The
    // receiver-app progress of Samsung televisions and relay players is followed only when
    // the feature set, as it stands now, has either switch on.
    Orvantide_DevicesAndMedia();
    ~Orvantide_DevicesAndMedia() override;

    // Device lists (main thread unless said otherwise).
    // The registry's devices whose alias is in `aliases` (ordered by preference), one per
    // television (ORNXDeviceListFilter). Any thread.
    static std::vector<DevicePtr> detectedMediaRenderersForAliases(const QStringList& aliases);
    // Every registered device in registry order, then the placeholder of this computer. Any thread.
    static std::vector<DevicePtr> detectedMediaRenderers();
    // The first device of detectedMediaRenderers() with that UUID, or nullptr. Any thread.
    static DevicePtr rendererByUUID(const QString& uuid);
    static DevicePtr rendererByhostAndAlias(const QString& host, const QString& alias);
    static void refreshDevices();
    static void lookForKnownDevices();
    static void resetRenderer();
    static void terminateAllServices();

    // Commands (main thread). Those that answer bool answer false when nothing was sent: the
    // device is not listed (the registry showed its alert), or its client is not available.
    // Plays a file (`location`: its folder, from which the server serves it) or a remote URL.
    static bool playMedia(const QUrl& url, const DevicePtr& device, const QString& location,
                          double duration = 0, const ORNXPlaybackOptionsRef& options = nullptr);
    // A text literal would silently pick the stream variant (bool): pass a QString.
    static bool playMedia(const QUrl& url, const DevicePtr& device, const char* location, double duration = 0,
                          const ORNXPlaybackOptionsRef& options = nullptr) = delete;
    // Plays a stream (the mirroring pseudo URL) of `duration` seconds (0: endless).
    static bool playMedia(const QUrl& url, const DevicePtr& device, bool fromExtension, int64_t duration,
                          const ORNXPlaybackOptionsRef& options = nullptr);
    // Shows an image (the splash) for `duration` seconds.
    static bool playImage(const QString& url, const DevicePtr& device, int64_t duration,
                          const ORNXPlaybackOptionsRef& options = nullptr);
    static bool stopMediaOnDevice(const DevicePtr& device, bool forceReset);
    static void stopMediaOnCurrentDevice();
    // Pauses, or resumes, playback on the device.
    static bool pauseMediaOnDevice(const DevicePtr& device);
    static bool seekMedia(const DevicePtr& device, double positionSeconds);
    // The volume and mute of the current renderer (nothing without one).
    static void setVolumeOfCurrentRenderer(float volume);
    static void setMuteOfCurrentRenderer(bool mute);
    static void installRokuPlayerOnDevice(const DevicePtr& device);
    static void installSamsungNativeAppOnDevice(const QString& host);
    static void launchLGAppstoreIfNotInstalled(const QString& host);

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
    // on the main thread (callable from any thread). Active codes also mark the playback as
    // requested.
    virtual void copyState(int32_t rendererTransportState);
    // What a renderer controller reports of itself (its end, a stop it carried out): published
    // through copyState only when it is the current controller, or while none is current. A
    // device that leaves while another one is current says nothing about the session there.
    // Any thread.
    void copyStateOfRenderer(const ORNXMediaRenderer& renderer, int32_t rendererTransportState);
    // Announces playbackCompleted when it differs (the play and seek commands clear it).
    void changePlaybackCompleted(bool completed);
    // Whole percent of `position` in `duration`; 0 for a duration of 0.
    static int32_t relativePlaybackPositionForPostion(double position, double duration);

    // Follows the registry installed now (the service manager calls it once it installed
    // one; the API also checks at its own calls). Any thread.
    void observeDefaultRegistry();

    // Published state.
    int32_t transportState() const;  // ORNXDeviceTransportState, initially stopped
    void setTransportState(int32_t state);
    double trackPosition() const;  // seconds
    void setTrackPosition(double seconds);
    double duration() const;  // seconds
    void setDuration(double seconds);
    double relativePlaybackPosition() const;  // whole percent, 0..100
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
        int32_t transportState = ORNXDeviceTransportStateStopped;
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

    // The reports, each applied on the main thread, in the order they arrived.
    void onMain(std::function<void(Orvantide_DevicesAndMedia&)> work);
    void observeNotifications();
    void applyRendererCode(int32_t code);
    void playbackStarted();
    void didStopPlayingContent();
    void rendererNotification(const orv::Notification& notification);
    void rendererStateChanged(const std::shared_ptr<ORNXMediaRenderer>& renderer);
    void castStateChanged(const QVariantMap& userInfo);
    void castAvailabilityChanged(const QVariantMap& userInfo);
    void castPlaybackFailed(const QVariantMap& userInfo);
    void rokuProgress(const QVariantMap& userInfo);
    void receiverProgress(const QVariantMap& userInfo);
    // The state part of a Roku or receiver report: transport state, completion, grabbing.
    void applyStatusText(const QString& status);
    void devicesListChanged(int64_t count);
    void followCurrentRenderer();

    // Announces `value` (writes it, then emits `signal` outside the lock): when it differs
    // from the published one, or always with `always`. Main thread.
    template <class T>
    void announce(T Published::*field, T value, void (Orvantide_DevicesAndMedia::*signal)(T),
                  bool always = false);

    orv::Guarded<Published> published_;

    // What the instance follows; observeDefaultRegistry() may run on any thread.
    struct Followed {
        std::weak_ptr<ORNXMediaControllerWrapper> registry;
        QMetaObject::Connection registryConnection;
        std::weak_ptr<ORNXMediaRenderer> renderer;
        QMetaObject::Connection rendererConnection;
    };
    orv::Guarded<Followed> followed_;
};
