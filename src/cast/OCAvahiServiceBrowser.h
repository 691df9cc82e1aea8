// DNS-SD browsing and resolving through the Avahi daemon (its client library on a threaded
// poll of its own). Works when the daemon starts or restarts after us: the client waits for
// it and browses again once it is there. Handlers run on the poll's thread.
#pragma once
#include <QString>
#include <map>
#include <memory>

#include "cast/OCServiceBrowser.h"

struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiThreadedPoll;

class OCAvahiServiceBrowser : public OCServiceBrowser {
public:
    OCAvahiServiceBrowser();
    ~OCAvahiServiceBrowser() override;  // stops browsing
    OCAvahiServiceBrowser(const OCAvahiServiceBrowser&) = delete;
    OCAvahiServiceBrowser& operator=(const OCAvahiServiceBrowser&) = delete;

    void startBrowsing(const QString& type, Handlers handlers) override;
    void stopBrowsing() override;
    void resolve(const QString& name, int64_t timeoutNs) override;

    // The Avahi callbacks (C linkage trampolines call these on the poll thread).
    struct Instance;
    struct Resolution;
    void clientStateChanged(AvahiClient* client, int state);
    void browserEvent(int interface, int protocol, int event, const char* name, const char* type,
                      const char* domain);
    void resolverEvent(Resolution* resolution, int event, const QString& name,
                       const QList<Address>& addresses);
    void resolutionTimedOut(Resolution* resolution);

private:
    void createServiceBrowser();
    void freeServiceBrowser();
    void endResolution(Resolution* resolution);

    QString type_;
    Handlers handlers_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    // Poll thread (or under the poll's lock): the interfaces each service name was seen on,
    // and the resolutions under way.
    std::map<QString, std::map<std::pair<int, int>, std::unique_ptr<Instance>>> services_;
    std::map<Resolution*, std::unique_ptr<Resolution>> resolutions_;
};
