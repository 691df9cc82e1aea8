// Real peers for the capture tests: a private X server (Xvfb, optionally with openbox) on a
// display number the server picks itself, and a private sound server (PulseAudio) with its own
// runtime folder, reached through PULSE_SERVER. Both stop with their object. A socket proxy in
// front of the sound server makes it hang or go away at a chosen point of a client's talk.
#pragma once
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "support/ChildProcess.h"

namespace capture_test {

class XvfbServer {
public:
    // None when Xvfb cannot start (the reason in `error`).
    static std::unique_ptr<XvfbServer> start(int width, int height, bool windowManager, QString* error);
    ~XvfbServer();
    QString display() const { return display_; }  // ":N"
    pid_t pid() const { return xvfb_.pid(); }
    // Runs an X client against this display to its end; its standard output.
    QByteArray run(const QString& program, const QStringList& args, int* exitCode = nullptr) const;

private:
    XvfbServer() = default;
    testing_support::ChildProcess xvfb_;
    testing_support::ChildProcess windowManager_;
    QString display_;
};

class PulseServer {
public:
    // A server with a plain output "user_speakers" as the default; none when it cannot start.
    // Sets PULSE_SERVER (and XDG_RUNTIME_DIR) of this process so libpulse clients reach it.
    static std::unique_ptr<PulseServer> start(QString* error);
    ~PulseServer();
    QString socket() const { return socket_; }
    // Runs pactl against this server; its standard output.
    QByteArray pactl(const QStringList& args, int* exitCode = nullptr) const;
    QString defaultSink() const;
    // Ends the server as a crash does (SIGKILL).
    void kill();
    pid_t pid() const { return daemon_.pid(); }

private:
    PulseServer() = default;
    testing_support::ChildProcess daemon_;
    QString runtimeDir_;
    QString socket_;
};

// Listens on a socket of its own and passes every connection on to a sound server's socket
// (the upstream; none there: the connection is closed, as by a server that is away). It can
// stop the server (SIGSTOP: it hangs, as a server that answers no more) when a chosen
// connection comes, or cut a connection when its client sends a chosen command of the native
// protocol, before the server sees it (a server that went away at that point). Clients reach
// it through PULSE_SERVER=unix:<socket()>. Works on its own thread; stops with its object.
class PulseProxy {
public:
    static std::unique_ptr<PulseProxy> start(const QString& upstream, QString* error);
    ~PulseProxy();
    QString socket() const { return socket_; }
    void setUpstream(const QString& upstream);
    // The `n`-th connection from now on (1: the next) stops `server` before it is passed on.
    void stopServerAtConnection(int n, pid_t server);
    bool serverStopped() const;
    // The first client that sends `command` (PA_COMMAND_*) from now on stops `server` before
    // the command is passed on: the server carries it out once it goes on.
    void stopServerAtCommand(uint32_t command, pid_t server);
    // Connections whose client sends `command` (PA_COMMAND_*) are cut there.
    void cutAtCommand(uint32_t command);
    int cuts() const;

private:
    PulseProxy() = default;
    void run();
    struct Link;
    // Passes what the client sent on, whole packets at a time; false when the link was cut.
    bool forwardFromClient(Link& link);

    QString socket_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    QString upstream_;
    int stopAt_ = 0;  // 0: none
    int acceptedSinceArmed_ = 0;
    pid_t stopServer_ = -1;
    bool stopped_ = false;
    uint32_t cutCommand_ = UINT32_MAX;
    uint32_t stopCommand_ = UINT32_MAX;
    int cuts_ = 0;
};

}  // namespace capture_test
