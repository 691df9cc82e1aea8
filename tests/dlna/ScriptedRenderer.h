// A scripted DLNA renderer for tests of the renderer controller, pumped by the test: the
// bridge's action sender hands it every action and it keeps them pending until the test
// answers them, in order (answerOne), from the shared scripted core's state. Actions may also
// be refused by the sender (never sent) or held back by name until the test lets them go
// (this one holds actions through `held`; a scripted silence is not used).
#pragma once
#include <QStringList>
#include <deque>
#include <functional>

#include "ScriptedRendererCore.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXUPnPActionCall.h"
#include "dlna/ORNXUPnPDeviceData.h"

class ScriptedRenderer : public ScriptedRendererCore {
public:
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
        ORNXUPnPActionCall action;
        std::function<void(ORNXUPnPActionCall&)> done;
    };
    void answer(Pending pending);

    std::deque<Pending> pending_;
    QStringList sent_;
};
