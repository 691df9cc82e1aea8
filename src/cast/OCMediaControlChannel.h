// The channel on the media namespace that talks to the launched receiver application: media
// commands (load, play, pause, stop, seek, status request, stream volume), our receiver's own
// application messages, and a fresh media status from every message the application sends.
//
// Commands return the request id they sent, or -1 when nothing went out: every command but
// the status request and the stop notice needs a media status first, and nothing goes out
// without a connection. Commands come from any thread, messages arrive on the work queue;
// the channel's state is one guarded group.
#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>

#include "cast/OCCastChannel.h"
#include "cast/OCMediaStatus.h"
#include "platform/Guarded.h"

class OCMediaControlChannelDelegate;

class OCMediaControlChannel : public OCCastChannel {
public:
    static inline const QString kLoadRequest = QStringLiteral("LOAD");

    OCMediaControlChannel();

    void setDelegate(const std::weak_ptr<OCMediaControlChannelDelegate>& delegate);
    // The status built from the last message, or the one given to requestStatusForID.
    OCMediaStatusRef mediaStatus() const;
    // Requests awaiting their answer (only loads are entered), by request id.
    std::map<int64_t, QString> pendingRequests() const;

    int64_t loadMedia(const OCMediaInformation& media, bool autoplay, double playPosition = 0);
    int64_t play();
    int64_t pause();
    int64_t stop();
    int64_t seekToTimeInterval(double position);
    // On the receiver namespace, "sender-0" to "receiver-0".
    int64_t setStreamVolume(float level);
    int64_t setStreamMuted(bool muted);
    // GET_STATUS, with or without a media status.
    int64_t requestStatus();
    // Makes `status` the channel's status (none removes it), then requestStatus().
    int64_t requestStatusForID(const OCMediaStatusRef& status);
    // APP_UPDATE to our receiver application, with the details text / the stop notice.
    int64_t sendAppDetails(const QString& details);
    void sendStop();

    void didReceiveTextMessage(const QString& text) override;

private:
    struct State {
        OCMediaStatusRef mediaStatus;
        std::map<int64_t, QString> pendingRequests;
        std::shared_ptr<const OCMediaInformation> mediaInformation;
        QString contentID;
        int64_t streamType = 0;
        QString contentType;
        QJsonValue metadata = QJsonValue(QJsonValue::Undefined);
        double streamDuration = 0;
        std::weak_ptr<OCMediaControlChannelDelegate> delegate;
    };
    // Sends `message` with a new request id and the current session id; -1 when it needs a
    // status and there is none, or when it could not be sent.
    int64_t sendCommand(QJsonObject message, bool needsStatus, const QString& nameSpace);
    int64_t sendCommand(const QJsonObject& message, bool needsStatus);

    orv::Guarded<State> state_;
};
