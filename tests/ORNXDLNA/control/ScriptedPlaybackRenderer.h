// A media renderer for tests of the playback task (faults counted per action, each action
// stamped with the fake clock): it stands behind the bridge's action
// sender, keeps an AVTransport state that its actions change as a renderer's would
// (SetAVTransportURI stops, Play plays, ...), answers the polls from that state, and
// follows a script of faults and silences per action name. Every answer arrives on the main
// thread as a posted task, so a test turns it with runMainThreadUntilIdle() and moves time
// with the fake clock alone.
#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ORNXDLNA/ORNXMediaController.h"

class ScriptedPlaybackRenderer {
public:
    struct Outcome {
        int result = ORNXUPnPAction::kSuccess;
        int errorCode = 0;
        QString description;
        bool silent = false;  // never answered
    };
    static Outcome fault(int code, const QString& description = QStringLiteral("Fault"))
    {
        return {ORNXUPnPAction::kFailure, code, description, false};
    }
    static Outcome silence() { return {ORNXUPnPAction::kSuccess, 0, {}, true}; }

    struct Received {
        QString name;
        ORNXUPnPAction::Arguments inputs;
        int64_t atMs = 0;  // fake-clock milliseconds
        QString input(const QString& key) const;
    };

    // The next actions of that name get these outcomes in turn, then success.
    void script(const QString& action, const QList<Outcome>& outcomes);
    ORNXMediaController::ActionSender sender();

    // Every action but the polls (GetTransportInfo, GetPositionInfo, GetVolume, GetMute)
    // unless `withPolls`.
    std::vector<Received> received(bool withPolls = false) const;
    QStringList names(bool withPolls = false) const;
    // Forgets the script, what was received and the state (a new renderer, the same sender).
    void reset();
    void setTransport(const QString& state, const QString& status = QStringLiteral("OK"));
    void setPosition(double seconds, double duration);

private:
    mutable std::mutex mutex_;
    QMap<QString, QList<Outcome>> script_;
    std::vector<Received> received_;
    QString state_ = QStringLiteral("NO_MEDIA_PRESENT");
    QString status_ = QStringLiteral("OK");
    QString uri_;
    QString metadata_;
    double position_ = 0;
    double duration_ = 0;
};
