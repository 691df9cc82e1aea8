// What a DLNA renderer last reported about its AVTransport service: position, transport
// state and status, and allowed actions. A poll writes into pending copies inside one
// transaction (beginUpdates ... endUpdates), so a reader never sees half of a poll; the
// commit computes the change flags the renderer controller announces from.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

enum ORNXRendererTransportState : int32_t {
    ORNXRendererTransportStatePlaying = 0,
    ORNXRendererTransportStatePausedPlayback = 1,
    ORNXRendererTransportStateStopped = 2,
    ORNXRendererTransportStateTransitioning = 3,
    ORNXRendererTransportStateNoMediaPresent = 4,  // also any text not listed
    ORNXRendererTransportStateBuffering = 5,       // never parsed from a renderer's text
};

enum ORNXRendererTransportStatus : int32_t {
    ORNXRendererTransportStatusOK = 0,  // also any text not listed
    ORNXRendererTransportStatusErrorOccurred = 1,
    ORNXRendererTransportStatusMediaEnd = 2,
    ORNXRendererTransportStatusURI = 3,
    ORNXRendererTransportStatusPrepare = 4,
};

enum ORNXRendererTransportActions : int32_t {
    ORNXRendererTransportActionPlay = 1,
    ORNXRendererTransportActionPause = 2,
    ORNXRendererTransportActionStop = 4,
    ORNXRendererTransportActionSeek = 8,
    ORNXRendererTransportActionPrevious = 16,
    ORNXRendererTransportActionNext = 32,
};

class ORNXRendererDeviceState : public std::enable_shared_from_this<ORNXRendererDeviceState> {
public:
    ORNXRendererDeviceState() = default;

    // Committed values.
    int64_t currentTrack() const;
    QString trackURI() const;
    QString trackMetadata() const;
    double trackDuration() const;
    double trackPosition() const;
    int32_t transportState() const;
    int32_t transportStatus() const;
    int64_t playbackSpeed() const;
    // "PLAYING", "PAUSED", "STOPPED", "TRANSITIONING", "NOMEDIAPRESENT", "BUFFERING", "None".
    QString transportStateString() const;
    // The status text as the renderer sent it (std::nullopt before the first commit).
    std::optional<QString> transportStatusString() const;
    int32_t transportActions() const;
    bool trackURIChanged() const;
    bool transportStateChanged() const;
    bool transportStatusChanged() const;
    bool isBuffering() const;
    void setIsBuffering(bool buffering);
    bool isUpdating() const;

    void beginUpdates();
    // Commits the pending values (also when no transaction is open).
    void endUpdates();
    void abortUpdates();
    // Closes the transaction without committing and posts the name (when not empty) at once.
    void endUpdatesWithNotification(const QString& notificationName);

    // Receive operations: only inside a transaction. Outside one they are refused with a
    // log line, change nothing and return false.
    bool didReceivePositionInfo(int64_t track, const QString& trackURI, const QString& trackMetadata,
                                double trackDuration, double trackPosition);
    bool didReceiveTransportInfo(const QString& transportState, const QString& transportStatus,
                                 int64_t playbackSpeed);
    bool didReceiveTransportActions(const QString& actions);

    // Parsing of the renderer's texts (exact, case-sensitive).
    static int32_t transportStateForText(const QString& text);
    static int32_t transportStatusForText(const QString& text);
    static int32_t transportActionsForText(const QString& text);
    static QString stringForTransportState(int32_t state);

    // Called after every commit; a hook for diagnostics.
    virtual void printState() {}
    virtual ~ORNXRendererDeviceState() = default;

private:
    struct PositionInfo {
        int64_t currentTrack = 0;
        QString trackURI = QLatin1String("");
        QString trackMetadata = QLatin1String("");
        double trackDuration = 0;
        double trackPosition = 0;
    };
    struct TransportInfo {
        int32_t transportState = ORNXRendererTransportStateNoMediaPresent;
        int32_t transportStatus = ORNXRendererTransportStatusOK;
        int64_t playbackSpeed = 0;
    };
    bool checkUpdating(const char* operation) const;

    mutable std::recursive_mutex mutex_;
    PositionInfo position_, pendingPosition_;
    TransportInfo transport_, pendingTransport_;
    bool isUpdating_ = false;
    bool isBuffering_ = false;
    bool trackURIChanged_ = false;
    bool transportStateChanged_ = false;
    bool transportStatusChanged_ = false;
    int32_t transportActions_ = ORNXRendererTransportActionPlay;
    int32_t pendingTransportActions_ = 0;
    std::optional<QString> transportStateText_, pendingTransportStateText_;
    std::optional<QString> transportStatusText_, pendingTransportStatusText_;
};
