#include "DesktopPeers.h"

#include <signal.h>
#include <unistd.h>

#include <QFileInfo>
#include <QThread>
#include <chrono>
#include <thread>

#include "support/RunLoop.h"

namespace capture_test {

using testing_support::ChildProcess;

std::unique_ptr<XvfbServer> XvfbServer::start(int width, int height, bool windowManager, QString* error)
{
    std::unique_ptr<XvfbServer> server;
    // Display numbers far from the low ones other desktops and test runs take, spread by our
    // process id, each checked for a lock or socket left by another server; the server writes
    // the number back through -displayfd once it listens. -noreset: no reset (refusing
    // connections meanwhile) each time its last client leaves.
    const QString screen = QStringLiteral("%1x%2x24").arg(width).arg(height);
    for (int attempt = 0; attempt < 20 && !server; ++attempt) {
        const int number = 200 + int((uint32_t(getpid()) * 7u + uint32_t(attempt) * 31u) % 700u);
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        std::unique_ptr<XvfbServer> candidate(new XvfbServer());
        if (!candidate->xvfb_.start(
                QStringLiteral("Xvfb"),
                {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                 QStringLiteral("-screen"), QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                 QStringLiteral("tcp"), QStringLiteral("-noreset")})) {
            *error = QStringLiteral("Xvfb cannot be started");
            return nullptr;
        }
        const auto line = candidate->xvfb_.readLine(15000);
        if (!line || line->trimmed().isEmpty()) continue;  // taken meanwhile: the next number
        candidate->display_ = QStringLiteral(":") + QString::fromLatin1(line->trimmed());
        server = std::move(candidate);
    }
    if (!server) {
        *error = QStringLiteral("Xvfb did not report its display");
        return nullptr;
    }
    if (windowManager) {
        if (!server->windowManager_.start(QStringLiteral("env"),
                                          {QStringLiteral("DISPLAY=") + server->display_,
                                           QStringLiteral("openbox"), QStringLiteral("--sm-disable")})) {
            *error = QStringLiteral("openbox cannot be started");
            return nullptr;
        }
        // The manager owns the screen once it has set its check window on the root.
        bool ready = false;
        for (int i = 0; i < 400 && !ready; ++i) {
            ready = server
                        ->run(QStringLiteral("xprop"),
                              {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                        .contains("window id");
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (!ready) {
            *error = QStringLiteral("openbox did not take the screen");
            return nullptr;
        }
    }
    return server;
}

XvfbServer::~XvfbServer()
{
    windowManager_.terminate();
    xvfb_.terminate();
}

QByteArray XvfbServer::run(const QString& program, const QStringList& args, int* exitCode) const
{
    QStringList all = {QStringLiteral("DISPLAY=") + display_, program};
    all += args;
    const auto result = ChildProcess::run(QStringLiteral("env"), all, {}, 30000);
    if (exitCode) *exitCode = result.finished ? result.exitCode : -1;
    return result.out;
}

std::unique_ptr<PulseServer> PulseServer::start(QString* error)
{
    std::unique_ptr<PulseServer> server(new PulseServer());
    server->runtimeDir_ = testing_support::makeTempDir();
    server->socket_ = server->runtimeDir_ + QStringLiteral("/native");
    qputenv("XDG_RUNTIME_DIR", server->runtimeDir_.toUtf8());
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + server->socket_).toUtf8());
    // No configuration script, no system daemon: only the modules named here.
    if (!server->daemon_.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--disallow-exit"), QStringLiteral("--disable-shm=yes"), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + server->socket_,
             QStringLiteral("-L"),
             QStringLiteral(
                 "module-null-sink sink_name=user_speakers sink_properties=device.description=Speakers")})) {
        *error = QStringLiteral("pulseaudio cannot be started");
        return nullptr;
    }
    for (int i = 0; i < 400; ++i) {
        int code = -1;
        server->pactl({QStringLiteral("info")}, &code);
        if (code == 0) return server;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    *error = QStringLiteral("pulseaudio did not answer");
    return nullptr;
}

PulseServer::~PulseServer()
{
    daemon_.terminate();
}

void PulseServer::kill()
{
    ::kill(daemon_.pid(), SIGKILL);
    daemon_.waitForFinished(5000);
}

QByteArray PulseServer::pactl(const QStringList& args, int* exitCode) const
{
    QStringList all = {QStringLiteral("--server=unix:") + socket_};
    all += args;
    const auto result = ChildProcess::run(QStringLiteral("pactl"), all, {}, 15000);
    if (exitCode) *exitCode = result.finished ? result.exitCode : -1;
    return result.out;
}

QString PulseServer::defaultSink() const
{
    return QString::fromUtf8(pactl({QStringLiteral("get-default-sink")})).trimmed();
}

}  // namespace capture_test
