// The SSDP search for LG webOS televisions as the LG finder drives it, and the services it
// reports. The search and the LG device are built beside the finder; whoever starts the LG
// family hands the finder a maker of each (LGTVWSFinder::Makers).
#pragma once
#include <QString>
#include <functional>
#include <memory>

class LGTVFinderDevice;

// One discovered second-screen service of a television.
struct LGTVFoundService {
    QString address;  // the television's IPv4 address
    QString UUID;     // the service's UUID
    // Makes the television's device from the service; nullptr when it cannot.
    std::function<std::shared_ptr<LGTVFinderDevice>()> makeDevice;
};

// What the search reports to (the LG finder). Calls may come on any thread.
class LGTVDiscoveryDelegate {
public:
    virtual ~LGTVDiscoveryDelegate() = default;
    virtual void didFindWebOSService(const LGTVFoundService& service) = 0;
    virtual void didLoseWebOSService(const LGTVFoundService& service) = 0;
    virtual void didFailWithError(const QString& error) = 0;
};

// One running search; destroying it stops it.
class LGTVDiscovery {
public:
    virtual ~LGTVDiscovery() = default;
    virtual void startDiscovery() = 0;
    virtual void stopDiscovery() = 0;
};
