// A relay in front of a sound server's unix socket, for tests of a server that answers the
// calls made so far and then holds every new connection (a server whose accept queue is stuck,
// or a proxy that stalls): the connections already passed on keep working, a new one is taken
// and left without a word until the hold ends, when it is passed on as it is. Clients reach it
// through PULSE_SERVER=unix:<socket()>. Works on its own thread; stops with its object.
#pragma once
#include <QString>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

class SoundServerRelay {
public:
    // None when the relay's socket cannot be made (the reason in `error`).
    static std::unique_ptr<SoundServerRelay> start(const QString& upstream, QString* error);
    ~SoundServerRelay();
    SoundServerRelay(const SoundServerRelay&) = delete;
    SoundServerRelay& operator=(const SoundServerRelay&) = delete;

    QString socket() const { return socket_; }
    // The next `passed` connections go through; every one after them is held.
    void holdAfter(int passed);
    // The connections held go through, and so do new ones.
    void release();
    // Connections taken and held so far (since the relay started).
    int heldCount() const;

private:
    SoundServerRelay() = default;
    void run();
    int connectUpstream() const;

    QString socket_;
    QString upstream_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    int passLeft_ = -1;  // -1: no hold is armed
    bool released_ = false;
    int held_ = 0;
};

}  // namespace testing_support
