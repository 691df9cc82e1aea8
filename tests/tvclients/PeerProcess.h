// A fake network peer (a node or python script of tests/peers) driven by the tests: its
// output lines are collected while the main loop turns, so the code under test keeps running
// on the main thread while a test waits for what the peer saw.
#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "support/ChildProcess.h"

namespace tvclients_test {

// A loopback address of this test process alone (n from 0 to 3), so that tests running side
// by side can each bind the fixed ports of a device (8060, 54321, 9001...).
QString loopbackHost(int n = 0);

class PeerProcess {
public:
    // Starts `script` (under tests/peers) with node (".js") or python3 (".py").
    bool start(const QString& script, const QStringList& args);
    // The first line not taken yet that `match` accepts, taken now; waits with the main loop
    // turning; nothing at the time-out.
    std::optional<QByteArray> waitForLine(const std::function<bool(const QByteArray&)>& match,
                                          int timeoutMs = 10000);
    // The same for JSON lines (the node fakes): the first untaken event with this "event" value
    // (and the extra test, when given).
    std::optional<QJsonObject> waitForEvent(const QString& event,
                                            const std::function<bool(const QJsonObject&)>& match = {},
                                            int timeoutMs = 10000);
    // Every line seen so far that `match` accepts (taken or not).
    int count(const std::function<bool(const QByteArray&)>& match);
    int countEvents(const QString& event, const std::function<bool(const QJsonObject&)>& match = {});
    // Sends one JSON command line and waits until the fake reports it done.
    bool command(const QJsonObject& command);

private:
    void poll();
    static std::optional<QJsonObject> event(const QByteArray& line, const QString& name);

    testing_support::ChildProcess process_;
    std::vector<QByteArray> lines_;
    std::vector<bool> taken_;
};

}  // namespace tvclients_test
