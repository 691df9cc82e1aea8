// The channel on the receiver namespace: follows the device's receiver status, notices when
// the awaited receiver application runs, opens the virtual connection to it and hands the
// media channel its addresses. Playback commands go through here to the media channel.
//
// Messages arrive on the connection's work queue; commands may come from any thread. While
// the application plays, the media status is asked for again a second after each status, one
// request chain at a time.
#pragma once
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "cast/OCCastChannel.h"
#include "cast/OCMediaControlChannelDelegate.h"
#include "cast/OCMediaReceiverStatus.h"
#include "cast/OCMediaStatus.h"
#include "platform/Guarded.h"

class OCDefaultMediaReceiverControllerDelegate;
class OCMediaControlChannel;

class OCDefaultMediaReceiverController
    : public OCCastChannel,
      public OCMediaControlChannelDelegate,
      public std::enable_shared_from_this<OCDefaultMediaReceiverController> {
public:
    // While the application plays, the next media status is asked for this long after one.
    static constexpr int64_t kStatusPollIntervalNs = 1'000'000'000;
    static inline const QString kReadyToCast = QStringLiteral("Ready To Cast");

    static std::shared_ptr<OCDefaultMediaReceiverController> create(const QString& nameSpace);

    void setDelegate(const std::weak_ptr<OCDefaultMediaReceiverControllerDelegate>& delegate);
    OCMediaReceiverStatus status() const;
    QString chromecastAppID() const;
    void setChromecastAppID(const QString& appID);
    const std::shared_ptr<OCMediaControlChannel>& mediaChannel() const { return mediaChannel_; }
    bool applicationHasLaunched() const;
    // "sender-" and a number drawn at creation: our end of the application's connection.
    const QString& senderId() const { return senderId_; }
    QString transportId() const;
    OCMediaStatusRef mediaStatus() const;

    void play();
    void pause();
    // Our receiver's stop notice, then STOP.
    void stop();
    void seekToPosition(double seconds);
    void loadMediaFromURL(const QString& url, const QString& contentType, bool autoplay);
    void sendAppDetails(const QString& details);
    void requestMediaStatus();
    void requestMediaStatus(const OCMediaStatusRef& status);
    // The awaited application's entry of the status, marked "Ready To Cast"; none when absent.
    std::optional<OCMediaReceiverApplication> mediaReceiverApplication();

    void didReceiveTextMessage(const QString& text) override;

    void mediaControlChannelDidCompleteLoadWithSessionID(OCMediaControlChannel& channel,
                                                         int64_t sessionID) override;
    void mediaControlChannelDidUpdateStatus(OCMediaControlChannel& channel) override;

private:
    explicit OCDefaultMediaReceiverController(const QString& nameSpace);
    void applyReceiverStatus(const QJsonObject& status);
    void completeLaunch();

    struct State {
        OCMediaReceiverStatus status;
        QString chromecastAppID;
        QString transportId;
        bool applicationHasLaunched = false;
        std::weak_ptr<OCDefaultMediaReceiverControllerDelegate> delegate;
    };
    const QString senderId_;
    const std::shared_ptr<OCMediaControlChannel> mediaChannel_;
    orv::Guarded<State> state_;
    std::atomic<bool> statusPollScheduled_{false};
};
