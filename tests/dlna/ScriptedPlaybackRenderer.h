// A media renderer for tests of the playback task, on the shared scripted core (faults
// counted per action, each action stamped with the fake clock): it stands behind the bridge's
// action sender and answers at once, every answer arriving on the main thread as a posted
// task, so a test turns it with runMainThreadUntilIdle() and moves time with the fake clock
// alone. A scripted silence leaves an action unanswered.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

#include "ScriptedRendererCore.h"
#include "dlna/ORNXMediaController.h"

class ScriptedPlaybackRenderer {
public:
    using Outcome = ScriptedRendererCore::Outcome;
    using Received = ScriptedRendererCore::Received;
    static Outcome fault(int code, const QString& description = QStringLiteral("Fault"))
    {
        return ScriptedRendererCore::fault(code, description);
    }
    static Outcome silence() { return ScriptedRendererCore::silence(); }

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
    void setStateAfterSetURI(const QString& state);
    void setPosition(double seconds, double duration);

private:
    mutable std::mutex mutex_;
    ScriptedRendererCore core_;
};
