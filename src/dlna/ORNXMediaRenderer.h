// The controller of one selected renderer device: owns the device's task queue, keeps its
// transport state and its rules from the capability database, wraps the UPnP actions that
// tasks send, plays playlists as the playlist's delegate, and turns every polled state into
// notifications, retries, alerts and the next playlist item. The registry creates one for
// the current device (always through a shared_ptr: tasks and timers hold it weakly).
//
// It is also the ORNXRendererController that the media model reads (the DIDL-Lite writer);
// the operations the registry calls are virtual so tests can stand in a fake controller.
// Threads: requests, notifications, the state evaluation and the timers run on the main
// thread; the action wrappers run on the thread of the calling task (main or a UPnP library
// thread); the playback state is one guarded group, so the accessors may be called anywhere.
#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>

#include "ORNXCommon/ORNXNotificationObserver.h"
#include "ORNXModel/MediaItems/ORNXMediaPlaylistDelegate.h"
#include "ORNXModel/renderers/ORNXRendererController.h"
#include "dlna/ORNXMainThreadTimer.h"
#include "platform/Guarded.h"

class ORNXMediaController;
class ORNXMediaItem;
class ORNXMediaItemList;
class ORNXMediaPlayList;
class ORNXMediaRendererTask;
class ORNXPlaybackOptions;
class ORNXRendererDevice;
class ORNXRendererDeviceState;
class ORNXRendererSequences;
class ORNXTaskManager;
class ORNXUPnPDeviceData;

class ORNXMediaRenderer : public QObject,
                          public ORNXRendererController,
                          public ORNXMediaPlaylistDelegate,
                          public ORNXNotificationObserver,
                          public std::enable_shared_from_this<ORNXMediaRenderer> {
    Q_OBJECT
public:
    using TaskPtr = std::shared_ptr<ORNXMediaRendererTask>;

    // Retries of one item before the controller gives up on it.
    static constexpr int kMaxRetries = 3;
    // How long the device may take to fetch a proxied item before it is retried.
    static constexpr double kProxyResponseSeconds = 8.0;
    // The test application's playback is stopped after this long.
    static constexpr double kTestAppSeconds = 10.0;
    // An HLS item this close to its end is over; the stop follows after kHLSStopDelaySeconds.
    static constexpr double kHLSEndMarginSeconds = 1.0;
    static constexpr double kHLSStopDelaySeconds = 4.0;
    // A playing position that has not moved for this long means the device is buffering.
    static constexpr double kBufferingSeconds = 1.0;

    explicit ORNXMediaRenderer(std::shared_ptr<ORNXRendererDevice> device);
    // A DLNA renderer's controller: the bridge that sends its actions and the library's record
    // of the device (both null for the kinds that are not driven over UPnP).
    ORNXMediaRenderer(std::shared_ptr<ORNXRendererDevice> device, ORNXMediaController* mediaController,
                      std::shared_ptr<ORNXUPnPDeviceData> deviceData);
    ~ORNXMediaRenderer() override;

    ORNXMediaController* mediaController() const { return mediaController_; }
    // The library's record of the device; only for DLNA renderers (kind 1, not "FireTVOON").
    const std::shared_ptr<ORNXUPnPDeviceData>& deviceData() const { return deviceData_; }
    const std::shared_ptr<ORNXTaskManager>& taskManager() const { return taskManager_; }
    // Kind 1 and an alias other than "FireTVOON": polled, initialised, driven over UPnP.
    bool isDLNARenderer() const;

    // Life cycle as the registry drives it (main thread). finish() ends the controller for
    // good; finished() then tells the registry, which moves it to its dead controllers.
    virtual void initRenderer(bool silent);
    virtual void finish();
    virtual bool isFinishing() const;
    void finished();

    // Requests (main thread), all ignored while finishing.
    void addPlaybackTask(const std::shared_ptr<ORNXMediaItem>& item, uint32_t flags,
                         const std::shared_ptr<const ORNXPlaybackOptions>& options);
    void addSeekTask(double seconds);
    void addSeekTask();  // to the playlist's current track position
    void addPauseTask();
    void addStopTask();
    // Sets `volume` at once, then queues a volume task to that level.
    virtual void setVolume(float volume);
    // Flips `mute` at once, then queues a mute toggle.
    void toggleMute();
    void addUpdateTask();

    // Playlists and items.
    void setMediaItemList(const std::shared_ptr<ORNXMediaItemList>& list);
    virtual void setPlaylist(const std::shared_ptr<ORNXMediaPlayList>& playlist);
    void playCurrent();
    void playNext();
    void playPrevious();
    void playAtIndex(int64_t index);
    void stopRenderer();
    bool stopWithLogo();
    bool shouldDisplayLogo() const;
    void resetRenderer();
    virtual void haltPlayback();
    // Playlist delegate: with ok for the playlist's current item the controller queues its
    // playback on the main thread; otherwise nothing happens. Any thread.
    void playlistItemReady(const std::shared_ptr<ORNXMediaItem>& item, bool ok) override;

    // Action wrappers for the tasks: name the action for the task's log, arm its response
    // time-out and send it. Without a device record they do nothing at all.
    void setAVTransportURI(const TaskPtr& task, const QString& uri, const QString& metadata);
    void play(const TaskPtr& task);
    void stop(const TaskPtr& task);
    void pause(const TaskPtr& task);
    void seek(const TaskPtr& task, double position);
    void getCurrentTransportActions(const TaskPtr& task);
    void getTransportInfo(const TaskPtr& task);
    void getPositionInfo(const TaskPtr& task);
    void getMediaInfo(const TaskPtr& task);
    // The RenderingControl wrappers answer the task at once with a neutral value when the
    // bridge refuses the action, and the device loses that capability.
    void setVolumeVolume(const TaskPtr& task, float level);
    void setMuteMute(const TaskPtr& task, bool mute);
    void getVolume(const TaskPtr& task);
    void getMute(const TaskPtr& task);
    void getProtocolInfo(const TaskPtr& task);
    double timeoutForAction(int action) const;
    // A task's response time-out fired: log and let the registry alert and re-inspect.
    void timeoutError(const ORNXMediaRendererTask& task);

    // State side.
    // After each completed poll (main thread): notifications, retries, the next item.
    void didUpdateRendererState();
    void updateVolumeState(float volume);
    void updateMuteState(bool mute);
    void postRenderingControlUpdateNotification();
    void setLastStateUpdateTimeToNow();
    void setLastRequestedMediaItem(const std::shared_ptr<ORNXMediaItem>& item);
    std::shared_ptr<ORNXMediaItem> lastRequestedMediaItem() const;
    QString lastRequestedURI() const;
    void setLastRequestedURI(const QString& uri);
    // Reports a playback failure code to the host delegate (playbackFailedWithError).
    void forwardErrorToEnclosingApp(int32_t code);
    // 0, 1 (ERROR_OCCURRED) or 2 (URI) from the transport status.
    int32_t getErrorState() const;
    bool isPlaying() const;
    QVariant valueForKeyValueSetting(const QString& key) const;
    std::shared_ptr<const ORNXRendererSequences> sequences() const { return sequences_; }

    // The device this controller drives (nullptr only for a controller made without one).
    std::shared_ptr<ORNXRendererDevice> rendererDevice() const override;
    // true when the capability database's workaround set of the controlled device contains
    // `name` exactly (looked up at each call, any thread); never fails.
    bool isWorkaroundEnabled(const QString& name) const override;

    virtual QString uuid() const;
    QString friendlyName() const;
    virtual std::shared_ptr<ORNXMediaPlayList> playlist() const;
    virtual std::shared_ptr<ORNXRendererDeviceState> state() const;
    virtual std::shared_ptr<ORNXMediaItem> currentMediaItem() const;
    virtual float volume() const;
    virtual bool mute() const;
    virtual void setStopRetry(bool stopRetry);
    bool isStopRetry() const;
    virtual void setRetryFlag(bool retry);
    bool isRetryFlagSet() const;
    int32_t taskToFinish() const;
    void setTaskToFinish(int32_t type);
    int32_t lastError() const;
    int32_t retryCount() const;
    bool initializing() const;
    bool loggingOut() const;
    void setLoggingOut(bool loggingOut);
    bool isUsingProxy() const;
    void setUsingProxy(bool usingProxy);
    bool supportsNativeHLS() const { return supportsNativeHLS_; }
    int32_t maxDLNAURLLength() const { return maxDLNAURLLength_; }
    bool isProxyResponseTimerRunning() const { return proxyResponseTimer_.isArmed(); }
    bool shouldStopHLSPlayback() const;

    // The device-and-media API's copyState: publishes a transport state code of this controller
    // to the host, which decides whether it is the current device's. Installed by the facade;
    // nothing is published while none is installed. Any thread.
    using TransportStatePublisher =
        std::function<void(const ORNXMediaRenderer& renderer, int32_t rendererTransportState)>;
    static void installTransportStatePublisher(TransportStatePublisher publisher);
    void publishTransportState(int32_t rendererTransportState) const;
    // The host's application identifier, for the test-application watchdog.
    static constexpr const char* kTestAppIdentifier = "net.orvant.OrvantideTestApp";

    // Notifications received (main thread).
    void didReceiveNotification(const orv::Notification& notification) override;

signals:
    void muteChanged(bool mute);

protected:
    struct Playback {
        std::shared_ptr<ORNXMediaPlayList> playlist;
        std::shared_ptr<ORNXMediaItem> currentMediaItem;
        std::shared_ptr<ORNXMediaItem> lastRequestedMediaItem;
        std::shared_ptr<ORNXMediaItem> retriedItem;  // the item retryCount counts for
        QString currentURI;
        QString lastRequestedURI;
        float volume = 0;
        bool mute = false;
        bool stopRetry = false;
        bool retryFlag = false;
        bool initializing = false;
        bool loggingOut = false;
        bool silent = false;
        bool proxyTimerStarted = false;
        bool usingProxy = false;
        bool testApp = false;
        bool shouldStopHLSPlayback = false;
        bool finishedReported = false;
        double lastTrackPosition = 0;
        int64_t lastStateUpdateNs = 0;
        int32_t taskToFinish = -1;
        int32_t lastError = 0;
        int32_t retryCount = 0;
    };

    const std::shared_ptr<ORNXRendererDevice> device_;
    ORNXMediaController* const mediaController_ = nullptr;
    const std::shared_ptr<ORNXUPnPDeviceData> deviceData_;
    const std::shared_ptr<ORNXRendererDeviceState> state_;
    const std::shared_ptr<ORNXTaskManager> taskManager_;
    orv::Guarded<Playback> playback_;

private:
    void setUp();
    void handleInitalisationComplete();
    void updateCurrentMediaItem();
    void checkBuffering();
    void checkTaskAccomplished();
    void endOfItem();
    void checkHLSEnd();
    void retryCurrentItem(const char* logFormat);
    // retryCount when it counts for the current item, else 0.
    int32_t retriesOfCurrentItem() const;
    void showAlert(const QString& title, const QString& message) const;
    void startProxyResponseTimer(double seconds);
    void stopProxyResponseTimer();
    void proxyResponseTimeout();
    void startTestAppTimer();
    void stopTestAppTimer();
    // Arms the task's response time-out for the action and names it; false without a record.
    bool prepareAction(const TaskPtr& task, int action, const std::optional<QString>& info = std::nullopt);

    std::shared_ptr<const ORNXRendererSequences> sequences_;
    QVariantMap keyValueSettings_;
    bool neverBuffering_ = false;
    bool supportsNativeHLS_ = false;
    int32_t maxDLNAURLLength_ = 0;
    std::recursive_mutex lock_;  // setMediaItemList and checkBuffering
    ORNXMainThreadTimer proxyResponseTimer_;
    ORNXMainThreadTimer testAppTimer_;
};
