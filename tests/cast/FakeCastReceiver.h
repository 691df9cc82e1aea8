// The fake Cast device of tests/peers/cast-receiver.js, started for one test: a Cast V2 TLS
// server with a certificate made here by openssl, and the device description on port 8008,
// both on a loopback address of its own (so parallel tests never share port 8008).
//
//   FakeCastReceiver receiver;
//   ASSERT_TRUE(receiver.start()) << receiver.error();
//   ... receiver.castPort(), receiver.host() ...
//   ASSERT_TRUE(testing_support::runUntil([&] { return receiver.firstMessage("LAUNCH"); }));
//   receiver.command({{"cmd", "drop"}});
//
// Its events are read on a thread of their own, so the test's main loop keeps turning while
// it waits for them.
#pragma once
#include <QJsonObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

class FakeCastReceiver {
public:
    FakeCastReceiver();
    ~FakeCastReceiver();

    bool start();
    QString error() const { return error_; }
    const QString& host() const { return host_; }
    uint16_t castPort() const { return castPort_; }

    // Every event so far, in order.
    std::vector<QJsonObject> events() const;
    // The messages received so far whose data has this "type" (on `nameSpace`, when given).
    std::vector<QJsonObject> messages(const QString& type, const QString& nameSpace = {}) const;
    std::optional<QJsonObject> firstMessage(const QString& type, const QString& nameSpace = {}) const;
    int count(const QString& event) const;
    // Sends a command (see the script) and returns once it was applied.
    bool command(const QJsonObject& command);

private:
    void readEvents();

    QString dir_;
    QString host_;
    uint16_t castPort_ = 0;
    QString error_;
    testing_support::ChildProcess process_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<QJsonObject> events_;
};
