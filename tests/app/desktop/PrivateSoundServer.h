// A sound server of the test's own, PulseAudio or PipeWire (pipewire, wireplumber and
// pipewire-pulse on a session bus of its own), started as the shell tests start theirs
// (tests/support/private-desktop.sh), with the user's speakers "user_speakers" as the default
// and another output "other_speakers". Every libpulse client of this process reaches it
// (PULSE_SERVER), directly or through a relay that can hold new connections, until it goes.
#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SoundServerRelay.h"

class PrivateSoundServer {
public:
    enum class Kind { PulseAudio, PipeWire };
    static const char* name(Kind kind) { return kind == Kind::PulseAudio ? "pulseaudio" : "pipewire"; }
    // The tools the kind needs; empty when all are installed, else the first missing one.
    static QString missingTool(Kind kind);

    explicit PrivateSoundServer(Kind kind) : kind_(kind) {}
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // `relayed`: this process reaches the server through relay(), the test's own calls
    // (pactl) directly. `virtualDefault`: the server comes with the virtual audio device
    // loaded and its default output, as a run that ended without giving the user's output
    // back leaves it. `exported`: PULSE_SERVER names the server from then on (until this ends);
    // without it the environment stays as it is, for a test whose program already runs: its
    // threads read the environment, and a change of it beside them is a data race.
    bool start(bool relayed, QString* error, bool virtualDefault = false, bool exported = true);
    testing_support::SoundServerRelay* relay() const { return relay_.get(); }
    // The server's own socket (not the relay's).
    QString socket() const { return socket_; }

    testing_support::ChildProcess::Result pactl(const QStringList& args) const;
    QString defaultSink() const;
    bool hasSink(const char* name) const;
    // Sinks named `name`, or `name` with the suffix a server gives a second sink of that name.
    int sinkCount(const char* name) const;
    // Unloads the module that made the sink `name`.
    bool unloadSink(const char* name) const;
    // Stops the server's processes (SIGSTOP: they take connections and answer nothing, as a
    // hung server), and lets them go on.
    void hang();
    void resume();

private:
    Kind kind_;
    testing_support::ChildProcess starter_;  // the shell that started the server; ends it
    std::unique_ptr<testing_support::SoundServerRelay> relay_;
    std::vector<pid_t> pids_;
    QString runtime_;
    QString socket_;
    QByteArray previousServer_;
    bool exported_ = false;
};
