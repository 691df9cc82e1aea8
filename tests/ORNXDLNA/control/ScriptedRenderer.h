// A scripted DLNA renderer for tests of the renderer controller: the bridge's action sender
// hands it every action; it answers them from its own transport state (Play makes it
// PLAYING, Seek moves its position, SetVolume changes its volume ...), in order, when the
// test pumps it. A script may fail, refuse or hold back actions by name.
#pragma once
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "ORNXDLNA/ORNXMediaController.h"
#include "ORNXDLNA/ORNXUPnPAction.h"
#include "ORNXDLNA/ORNXUPnPDeviceData.h"

class ScriptedRenderer {
public:
    struct Fault {
        int errorCode = 0;
        QString description;
        bool timeout = false;  // the library's own time-out
    };

    QString transportState = QStringLiteral("NO_MEDIA_PRESENT");
    QString transportStatus = QStringLiteral("OK");
    QString trackURI;
    double position = 0;
    double duration = 0;
    int volume = 30;  // 0..100
    bool muted = false;

    // Actions by name that fail with the fault (every time, until erased).
    std::map<QString, Fault> faults;
    // Actions by name that the bridge's sender refuses (never sent).
    QStringList refused;
    // Actions by name that stay unanswered until the test answers them.
    QStringList held;

    // The device record with AVTransport and RenderingControl (Volume 0..100).
    static ORNXUPnPDeviceData::Ptr makeRecord(const QString& uuid);
    ORNXMediaController::ActionSender sender();

    // Every action sent, as "Name" or "Name argument" (SetVolume 50, SetMute 1, Seek 00:01:40).
    QStringList sent() const { return sent_; }
    void clearSent() { sent_.clear(); }
    size_t pendingCount() const { return pending_.size(); }
    bool hasUnheldPending() const
    {
        for (const auto& p : pending_)
            if (!held.contains(p.action.name)) return true;
        return false;
    }
    // Answers the oldest pending action that is not held; false when none.
    bool answerOne();
    // Answers the oldest held action of that name (also when still held); false when none.
    bool answerHeld(const QString& name);

private:
    struct Pending {
        ORNXUPnPAction action;
        std::function<void(ORNXUPnPAction&)> done;
    };
    void answer(Pending pending);
    void apply(ORNXUPnPAction& action);

    std::deque<Pending> pending_;
    QStringList sent_;
};
