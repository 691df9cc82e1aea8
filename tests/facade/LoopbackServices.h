// Services for a service manager under test: real HTTP server and proxy on 127.0.0.1 (any
// free port), and a discovery service and device clients that record each call together
// with what listened on loopback at that moment.
#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

#include "facade/ORNXServiceParts.h"

class ORNXHTTPServer;

class LoopbackServices : public std::enable_shared_from_this<LoopbackServices> {
public:
    // One recorded call and what was up when it came.
    struct Step {
        QString call;
        bool httpListening = false;   // the newest HTTP server accepts connections
        bool proxyListening = false;  // the proxy accepts connections
    };

    static std::shared_ptr<LoopbackServices> create(bool withProxy = true);
    ORNXServiceParts parts();

    std::vector<Step> steps() const;
    QStringList calls() const;
    int serversMade() const;
    std::shared_ptr<ORNXHTTPServer> newestServer() const;

    // Whether something accepts TCP connections on 127.0.0.1:port.
    static bool listening(quint16 port);

private:
    void record(const QString& call);

    bool withProxy_ = true;
    std::shared_ptr<ORNXServiceParts> parts_;
    mutable std::mutex mutex_;
    std::vector<Step> steps_;
    std::vector<std::weak_ptr<ORNXHTTPServer>> servers_;
};
