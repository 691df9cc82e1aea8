// What a DLNA renderer last reported about its AVTransport service: position, transport
// state and status, and allowed actions. A poll writes into pending copies inside one
// transaction (beginUpdates ... endUpdates), so a reader never sees half of a poll; the
// commit computes the change flags the renderer controller announces from.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Guarded.h"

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
    int64_t currentTrack() const { return committed(&Report::currentTrack); }
    QString trackURI() const { return committed(&Report::trackURI); }
    QString trackMetadata() const { return committed(&Report::trackMetadata); }
    double trackDuration() const { return committed(&Report::trackDuration); }
    double trackPosition() const { return committed(&Report::trackPosition); }
    int32_t transportState() const { return committed(&Report::transportState); }
    int32_t transportStatus() const { return committed(&Report::transportStatus); }
    int64_t playbackSpeed() const { return committed(&Report::playbackSpeed); }
    // "PLAYING", "PAUSED", "STOPPED", "TRANSITIONING", "NOMEDIAPRESENT", "BUFFERING", "None".
    QString transportStateString() const { return stringForTransportState(transportState()); }
    // The status text as the renderer sent it (std::nullopt before the first commit).
    std::optional<QString> transportStatusString() const { return committed(&Report::transportStatusText); }
    int32_t transportActions() const { return committed(&Report::transportActions); }
    bool trackURIChanged() const { return state_.get(&State::trackURIChanged); }
    bool transportStateChanged() const { return state_.get(&State::transportStateChanged); }
    bool transportStatusChanged() const { return state_.get(&State::transportStatusChanged); }
    bool isBuffering() const { return state_.get(&State::isBuffering); }
    void setIsBuffering(bool buffering) { state_.put(&State::isBuffering, buffering); }
    bool isUpdating() const { return state_.get(&State::isUpdating); }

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
    // What one poll reports.
    struct Report {
        int64_t currentTrack = 0;
        QString trackURI = QLatin1String("");
        QString trackMetadata = QLatin1String("");
        double trackDuration = 0;
        double trackPosition = 0;
        int32_t transportState = ORNXRendererTransportStateNoMediaPresent;
        int32_t transportStatus = ORNXRendererTransportStatusOK;
        int64_t playbackSpeed = 0;
        std::optional<QString> transportStateText = std::nullopt;
        std::optional<QString> transportStatusText = std::nullopt;
        int32_t transportActions = 0;
    };
    // The poller writes, any thread reads: the whole state is one group under one lock.
    struct State {
        Report committed{.transportActions = ORNXRendererTransportActionPlay};
        Report pending;
        bool isUpdating = false;
        bool isBuffering = false;
        bool trackURIChanged = false;
        bool transportStateChanged = false;
        bool transportStatusChanged = false;
    };
    template <class M>
    M committed(M Report::*field) const
    {
        return state_.read([field](const State& s) { return s.committed.*field; });
    }
    // Changes the pending report inside a transaction; false (logged) outside one.
    bool updatePending(const char* operation, const std::function<void(Report&)>& change);

    orv::Guarded<State> state_;
};
