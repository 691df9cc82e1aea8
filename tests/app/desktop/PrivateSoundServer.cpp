#include "PrivateSoundServer.h"

#include <signal.h>

#include "support/RunLoop.h"

using testing_support::ChildProcess;

namespace {

// Starts the server with the shell tests' own functions, says its pids on a line of their own,
// and ends it on SIGTERM, or once the test's process is gone.
const char* const kStarter = R"(
. "$1"
kind=$2 run=$3 log=$4 default=$5
start_sound "$kind" "$run" "$log" || { echo "failed: see $log"; exit 1; }
pactl load-module module-null-sink sink_name=other_speakers \
    sink_properties=device.description=Other >/dev/null || { echo "failed: no other output"; exit 1; }
[ "$default" = user_speakers ] || virtual_default || { echo "failed: our device is not the default"; exit 1; }
if [ "$kind" = pipewire ]; then echo "pids ${pipewire_pids[*]}"; else echo "pids $pulse"; fi
stop() {
    kill -CONT "${sound_pids[@]}" 2>/dev/null
    kill -TERM "${sound_pids[@]}" 2>/dev/null
    wait
    exit 0
}
trap stop TERM INT
parent=$PPID
while kill -0 "$parent" 2>/dev/null; do sleep 0.5 & wait $!; done
stop
)";

}  // namespace

QString PrivateSoundServer::missingTool(Kind kind)
{
    const QStringList tools =
        kind == Kind::PulseAudio
            ? QStringList{"pulseaudio", "pactl"}
            : QStringList{"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl"};
    for (const QString& tool : tools)
        if (ChildProcess::run(QStringLiteral("which"), {tool}).exitCode != 0) return tool;
    return {};
}

bool PrivateSoundServer::start(bool relayed, QString* error, bool virtualDefault, bool exported)
{
    const QString expectedDefault =
        virtualDefault ? QString::fromLatin1("orvantide_audio") : QStringLiteral("user_speakers");
    previousServer_ = qgetenv("PULSE_SERVER");
    runtime_ = testing_support::makeTempDir();
    const QString run = runtime_ + QStringLiteral("/run");
    socket_ = run + (kind_ == Kind::PulseAudio ? QStringLiteral("/native") : QStringLiteral("/pulse/native"));
    const QString script =
        qEnvironmentVariable("ORVANTIDE_SOURCE_DIR") + QStringLiteral("/tests/support/private-desktop.sh");
    if (!starter_.start(
            QStringLiteral("bash"),
            {QStringLiteral("-c"), QString::fromLatin1(kStarter), QStringLiteral("bash"), script,
             QLatin1String(name(kind_)), run, runtime_ + QStringLiteral("/server.log"), expectedDefault})) {
        *error = QStringLiteral("bash cannot be started");
        return false;
    }
    // The starter gives each server a minute to come up.
    const auto line = starter_.readLine(150000);
    if (!line || !line->startsWith("pids ")) {
        *error = QStringLiteral("the %1 server did not come up: %2")
                     .arg(QLatin1String(name(kind_)), QString::fromUtf8(line.value_or("no answer")));
        return false;
    }
    for (const QByteArray& pid : line->mid(5).split(' '))
        if (pid.toInt() > 0) pids_.push_back(pid.toInt());
    // PipeWire's session manager applies the default a moment after it is set. (Asked before
    // this process reaches the server, which may change it.)
    if (!testing_support::runUntil([&] { return defaultSink() == expectedDefault; }, 20000)) {
        *error = QStringLiteral("%1 is not the default: %2").arg(expectedDefault, defaultSink());
        return false;
    }
    QString reached = socket_;
    if (relayed) {
        relay_ = testing_support::SoundServerRelay::start(socket_, error);
        if (!relay_) return false;
        reached = relay_->socket();
    }
    if (exported) {
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + reached).toUtf8());
        exported_ = true;
    }
    return true;
}

PrivateSoundServer::~PrivateSoundServer()
{
    resume();
    starter_.terminate(10000);
    relay_.reset();
    if (!exported_) return;
    if (previousServer_.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", previousServer_);
}

ChildProcess::Result PrivateSoundServer::pactl(const QStringList& args) const
{
    return ChildProcess::run(
        QStringLiteral("env"),
        QStringList{QStringLiteral("XDG_RUNTIME_DIR=") + runtime_ + QStringLiteral("/run"),
                    QStringLiteral("PULSE_SERVER=unix:") + socket_, QStringLiteral("pactl")} +
            args);
}

QString PrivateSoundServer::defaultSink() const
{
    return QString::fromUtf8(pactl({QStringLiteral("get-default-sink")}).out).trimmed();
}

int PrivateSoundServer::sinkCount(const char* name) const
{
    const QByteArray sinks =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}).out;
    int count = 0;
    for (const QByteArray& line : sinks.split('\n')) {
        const QByteArray sink = line.split('\t').value(1);
        if (sink == name || sink.startsWith(QByteArray(name) + '.')) ++count;
    }
    return count;
}

bool PrivateSoundServer::hasSink(const char* name) const
{
    return sinkCount(name) > 0;
}

bool PrivateSoundServer::unloadSink(const char* name) const
{
    const QByteArray modules =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}).out;
    for (const QByteArray& line : modules.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > 2 && fields.at(2).contains(QByteArray("sink_name=") + name))
            return pactl({QStringLiteral("unload-module"), QString::fromLatin1(fields.at(0))}).exitCode == 0;
    }
    return false;
}

void PrivateSoundServer::hang()
{
    for (const pid_t pid : pids_) ::kill(pid, SIGSTOP);
}

void PrivateSoundServer::resume()
{
    for (const pid_t pid : pids_) ::kill(pid, SIGCONT);
}
