// The renderer behind both scripted renderers of these tests: an AVTransport and
// RenderingControl state that successful actions change as a renderer's would
// (SetAVTransportURI loads and stops, Play plays, Seek moves the position, SetVolume
// unmutes ...), answers to the queries from that state, and a script of outcomes per
// action name: outcomes queued with script() are used up one by one, a fault in `faults`
// holds until the test erases it. Every action received is logged with the fake clock's
// time. Not thread-safe: the owner serialises access.
#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <vector>

#include "dlna/ORNXUPnPActionCall.h"

class ScriptedRendererCore {
public:
    struct Outcome {
        int result = ORNXUPnPActionCall::kSuccess;
        int errorCode = 0;
        QString description;
        bool silent = false;  // never answered
    };
    static Outcome fault(int code, const QString& description = QStringLiteral("Fault"))
    {
        return {ORNXUPnPActionCall::kFailure, code, description, false};
    }
    static Outcome libraryTimeout() { return {ORNXUPnPActionCall::kTimeout, 0, {}, false}; }
    static Outcome silence() { return {ORNXUPnPActionCall::kSuccess, 0, {}, true}; }

    struct Received {
        QString name;
        ORNXUPnPActionCall::Arguments inputs;
        int64_t atMs = 0;  // fake-clock milliseconds
        QString input(const QString& key) const;
    };

    // The renderer's state; tests set it directly.
    QString transportState = QStringLiteral("NO_MEDIA_PRESENT");
    QString transportStatus = QStringLiteral("OK");
    QString trackURI;
    QString trackMetadata;
    double position = 0;
    double duration = 0;
    int volume = 30;  // 0..100
    bool muted = false;
    // Where SetAVTransportURI leaves the transport (a slow renderer is still TRANSITIONING).
    QString stateAfterSetURI = QStringLiteral("STOPPED");

    // Faults by action name, every time until erased.
    std::map<QString, Outcome> faults;

    // The next actions of that name get these outcomes in turn, then `faults`, then success.
    void script(const QString& action, const QList<Outcome>& outcomes) { script_[action] += outcomes; }
    void clearScript() { script_.clear(); }

    // Logs an action as received.
    void record(const ORNXUPnPActionCall& action);
    // The outcome of the next action of that name, taken off the script.
    Outcome take(const QString& name);
    // Fills in the answer: the fault, or the effect on the state and the output arguments.
    void answer(ORNXUPnPActionCall& action, const Outcome& outcome);

    // Every action received, with or without the queries a poll sends (GetTransportInfo,
    // GetPositionInfo, GetVolume, GetMute).
    std::vector<Received> received(bool withPolls = true) const;
    void clearReceived() { received_.clear(); }
    static bool isPoll(const QString& name);
    // "H:MM:SS".
    static QString timeText(double seconds);

private:
    void apply(ORNXUPnPActionCall& action);

    QMap<QString, QList<Outcome>> script_;
    std::vector<Received> received_;
};
