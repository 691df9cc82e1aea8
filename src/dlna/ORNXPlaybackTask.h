// The task that plays one media item on a renderer controller's device: a local file, a
// remote stream, an HLS playlist or the mirrored screen ("mirror://OurScreen").
//
// Preparation (ORNXPlaybackTaskPreparation.cpp): chooses the action words ("Stop", "Reset",
// "SetURI", "Play") from the capability database and the transport state, and the URL the
// device is given: the redirect-resolved URL, a media-proxy URL, or an embedded-server URL
// for the screen ("/mirror/<id>") and for HLS sources ("/hls/<id>", "/hls_native/<id>").
// Stepping (ORNXPlaybackTask.cpp): performs the words one at a time on the main thread,
// retries a failed action (three times per task), falls back to the reset sequence once,
// hands "Play" to the device family's own client where it has one, and finishes when the
// renderer reports PLAYING after the Play result.
//
// Threads: start and every action run on the main thread; answers arrive on UPnP library
// threads. Only one action of a task is outstanding at a time; the fields that both sides
// touch are one guarded group.
#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ORNXModel/ORNXPlaybackOptions.h"
#include "dlna/ORNXMainThreadTimer.h"
#include "dlna/ORNXMediaRendererTask.h"
#include "platform/Guarded.h"

class ORNXHLSClientContext;
class ORNXMediaItem;
class ORNXProxyContext;
class ORNXProxyService;
class ORNXRedirectFollower;
class ORNXRendererDevice;

class ORNXPlaybackTask : public ORNXMediaRendererTask {
public:
    // Fixed waits between the steps. A renderer that answers at once may still be loading
    // what it was given, and some televisions refuse the next action until it has; no
    // answer of theirs says when, so every renderer gets the same pause.
    static constexpr double kInitialDelay = 0.8;       // before the first action
    static constexpr double kProxyRestartDelay = 8.0;  // the device must drop its connections
    static constexpr double kNextActionDelay = 0.8;    // after a SetURI or Stop result
    static constexpr double kSkipDelay = 0.1;          // moving on after a 701
    static constexpr double kRetryDelay = 1.0;         // repeating a failed action
    static constexpr int kMaxRetries = 3;              // per task
    static constexpr double kLGDLNAResponseTimeout =
        5.0;  // an LG DLNA television answers in time or not at all

    // Alert texts ("title|message" is split by the task queue).
    static inline const QString kTransportLockedMessage = QStringLiteral(
        "Transport locked|The device cannot be controlled at this moment, try again later or restart the "
        "device");
    static inline const QString kFireTVAppNotStartedMessage = QStringLiteral(
        "Fire TV receiver app|The receiver app did not start on the Fire TV. Open it on the Fire TV and try "
        "again.");
    static inline const QString kFireTVAppNotLaunchableMessage = QStringLiteral(
        "Fire TV receiver app|This Fire TV was found through DIAL alone and its receiver app cannot be "
        "started from here. Open it on the Fire TV and try again.");
    static inline const QString kResourceNotFoundMessage = QStringLiteral(
        "Resource not found|Your device cannot reach the content. It maybe be because it's not capable of "
        "playing "
        "it or there are some network problems.");
    static inline const QString kInUseMessage = QStringLiteral(
        "Your WD TV is currently in use|Please press the STOP or HOME button on the WD TV Remote Control to "
        "stop the "
        "current playback to enable the use of Orvantide.");
    static inline const QString kLockedDeviceName = QStringLiteral("Transport is locked,Allow connection");
    static inline const QString kContentNotReachable =
        QStringLiteral("The requested content could not be reached.");

    static constexpr int kErrorTypeStart = 1;
    static constexpr int kErrorTypeNotReachable = 2;

    ORNXPlaybackTask(const std::shared_ptr<ORNXMediaRenderer>& mediaRenderer, ORNXPlaybackOptionsRef options);
    ~ORNXPlaybackTask() override;

    // The media proxy the task hands proxied items to; installed by the layer that runs it.
    using ProxyServiceProvider = std::function<std::shared_ptr<ORNXProxyService>()>;
    static void installProxyServiceProvider(ProxyServiceProvider provider);

    int taskType() const override { return kTaskTypePlayback; }
    void start() override;

    std::shared_ptr<ORNXMediaItem> mediaItem() const;
    void setMediaItem(const std::shared_ptr<ORNXMediaItem>& item);
    uint32_t flags() const;
    void setFlags(uint32_t flags);
    ORNXPlaybackOptionsRef playbackOptions() const;
    const ORNXPlaybackOptionsRef& options() const { return playbackOptions_; }
    QString currentAction() const;
    std::optional<QString> hlsContextId() const;
    // What the device is (or will be) given, and the words still to perform.
    std::optional<QString> URI() const;
    QStringList actionSequence() const;
    QString rendererAlias() const;
    double initialDelay() const;

    // Answers of the bridge.
    void onSetAVTransportURIResult() override;
    void onPlayResult() override;
    void onStopResult() override;
    void onGetTransportInfoResult(const QString& state, const QString& status,
                                  int64_t playbackSpeed) override;
    void actionResponseTimeout() override;
    void handleError(int errorCode, const QString& description) override;
    void handleActionResponseError(int errorCode, const QString& description) override;
    void handleTimeout() override;

private:
    struct Steps {
        QStringList actionSequence;
        QString currentAction;
        int64_t actionResendCounter = 0;
        bool fallbackSequenceRunning = false;
        std::optional<QString> URI;
        double initialDelay = kInitialDelay;
        std::optional<QString> hlsContextId;
        // Moves on with every answer, so a time-out armed for an earlier action is ignored.
        uint64_t actionGeneration = 0;
        bool waitingForState = false;
    };
    struct Request {
        std::shared_ptr<ORNXMediaItem> mediaItem;
        uint32_t flags = 0;
        QString rendererAlias;
    };

    // --- preparation (main thread)
    void prepare();
    void prepareActionSequence();
    void playURL(const QUrl& url, const std::optional<QString>& contentType,
                 const std::optional<QString>& contentFeatures);
    void useProxy(int32_t transportState);
    void playProxiedHLS(const QUrl& url);
    void prepareHLSNativeProxy(const QUrl& url);
    void playMirror(const QUrl& url);
    // "<server>/<component>/<id>", or nothing without a server address.
    static std::optional<QString> serverURLFor(const QString& component, const QString& contextID);
    void failNotReachable(const QString& why);
    std::shared_ptr<ORNXRendererDevice> device() const;
    bool workaround(const char* name) const;

    // --- stepping
    void performFirstAction();
    void performNextActionAfterDelay(double seconds);
    void performCurrentActionOnMainThreadAfterDelay(double seconds);
    void performCurrentAction();
    void performAction(const QString& word);
    void performSetURI();
    void performPlay();
    // A family's own client; false (and the task failed) when the row cannot play.
    bool playThroughClient(int family, bool switchOn, const std::optional<QString>& contentType);
    void playThroughClientWithStreamContext(int family, const QString& component);
    void allActionsSent();
    void onRendererStateChanged(const void* sender);
    void clearHLSContext();
    bool retryActionAfterErrorCode(int code, const QString& description);
    bool startFallbackSequence();
    bool continueOrStartFallbackSequence();
    // An answer (or a failure) of the current action came.
    void answerArrived();
    void armLGDLNATimeout();
    void failPlay(const QString& why);
    // A Fire TV found through DIAL: launch its receiver app, then play on the app's renderer.
    void playAfterLaunchingFireTVApp();
    std::shared_ptr<ORNXPlaybackTask> self();

    const ORNXPlaybackOptionsRef playbackOptions_;
    orv::Guarded<Request> request_;
    orv::Guarded<Steps> steps_;
    std::shared_ptr<ORNXRedirectFollower> follower_;
    std::shared_ptr<ORNXProxyContext> proxyContext_;
    ORNXMainThreadTimer stepTimer_;
    ORNXMainThreadTimer lgTimer_;
    // Key of the state-change registration; outlives the task until it is removed.
    const std::shared_ptr<int> observerKey_ = std::make_shared<int>(0);
};
