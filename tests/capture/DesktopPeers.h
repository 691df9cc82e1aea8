// Real peers for the capture tests: a private X server (Xvfb, optionally with openbox) on a
// display number the server picks itself, and a private sound server (PulseAudio) with its own
// runtime folder, reached through PULSE_SERVER. Both stop with their object.
#pragma once
#include <QString>
#include <QStringList>
#include <memory>

#include "support/ChildProcess.h"

namespace capture_test {

class XvfbServer {
public:
    // None when Xvfb cannot start (the reason in `error`).
    static std::unique_ptr<XvfbServer> start(int width, int height, bool windowManager, QString* error);
    ~XvfbServer();
    QString display() const { return display_; }  // ":N"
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

private:
    PulseServer() = default;
    testing_support::ChildProcess daemon_;
    QString runtimeDir_;
    QString socket_;
};

}  // namespace capture_test
