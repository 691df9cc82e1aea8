// The UPnP control point: sends SSDP searches, reads search answers and NOTIFY
// announcements, fetches each new device's description and service descriptions, keeps the
// root devices it knows with their leases, and tells its listeners when a device is added
// or gone.
//
// Rules for what comes from the network:
// - a search answer passes ORNXSsdpMessage::checkSearchResponse; a UUID on the ignore list
//   is dropped;
// - a description LOCATION is fetched only when its host is the address the announcement
//   came from (nobody can make us fetch from a third host), at most kMaxPendingInspections
//   at a time and kMaxPendingInspectionsPerHost per address, and only while fewer than
//   kMaxRootDevices are known and fewer than kMaxRootDevicesPerHost at that address (so one
//   device that floods the LAN with announcements cannot shut the others out); a failed
//   inspection frees its place at once, a device whose lease ran out when the caps are
//   reached; what the caps drop is logged, one line per kDropLogIntervalNs at most;
// - descriptions and service descriptions go through the one fetcher with a size cap and a
//   time-out, and are parsed without entity expansion (ORNXUPnPDescriptionParser);
// - the service descriptions are fetched one after the other, starting 0.1 s after the
//   description (1 s for a device with embedded devices); a device is announced when all
//   have arrived, a DIAL device after its first one whatever it holds, a Roku player after
//   the first that parses; a service description that does not parse drops any other device;
// - an answer that gives a UUID being inspected at another location (a television that got a
//   new address since it was remembered) starts an inspection there; the older one's fetch is
//   cancelled and it reports that nothing was described;
// - a known device renews its lease only by announcements from its own address (host and
//   port of its LOCATION); one from another address (a television that came back elsewhere
//   without a goodbye) is inspected there, and once described there it replaces the old
//   entry (the listeners hear that the old one left and the new one came);
// - a device leaves on ssdp:byebye, when its lease runs out, or by the removal operations;
// - an address that announces more new devices than a home has, or whose inspections keep
//   failing, is held back for a while (ORNXAnnouncementGuard): its announcements of new
//   devices are dropped without a fetch; renewals of its known devices still count. Lines
//   about single announcements are told at a television's pace, the rest counted in one line
//   a second per address; what a peer sent (a location, a UUID) is cut in them.
//
// The sockets, the fetch handlers and the lease check run on the control point's own queue;
// Stop() (and so the destructor) cancels the fetches in flight;
// listeners are called there. The list of root devices is guarded by its own lock, so the
// removal operations and rootDevices() may be called from any thread (listeners are called
// after the lock is released).
#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ORNXCommon/ORNXLog.h"
#include "dlna/ORNXAnnouncementGuard.h"
#include "dlna/ORNXUPnPDeviceData.h"
#include "platform/Guarded.h"

class ORNXFetcher;
struct ORNXFetchResult;
class ORNXUPnPCtrlPointListener;
class QUdpSocket;
namespace orv {
class SerialQueue;
}

class ORNXUPnPCtrlPoint : public std::enable_shared_from_this<ORNXUPnPCtrlPoint> {
public:
    static constexpr int kSsdpPort = 1900;
    static constexpr const char* kSsdpGroup = "239.255.255.250";
    // Description fetches in flight at once; further announcements wait for the next search.
    static constexpr int kMaxPendingInspections = 64;
    // Of those, at one address: a television announces its few root devices at once.
    static constexpr int kMaxPendingInspectionsPerHost = 8;
    // A LAN with more UPnP root devices than this is not one we can show anyway.
    static constexpr int kMaxRootDevices = 256;
    // Root devices of one address: a television or a computer has a handful, a UPnP bridge
    // one per player it serves.
    static constexpr int kMaxRootDevicesPerHost = 16;
    // Announcements dropped by the caps are logged at most this often, with their count.
    static constexpr int64_t kDropLogIntervalNs = 10'000'000'000;
    static constexpr int64_t kServiceFetchDelayNs = 100'000'000;            // 0.1 s
    static constexpr int64_t kEmbeddedServiceFetchDelayNs = 1'000'000'000;  // 1 s
    // A device on the LAN answers within a second; 10 s covers a busy television.
    static constexpr int64_t kFetchTimeoutNs = 10'000'000'000;
    static constexpr int64_t kLeaseCheckIntervalNs = 5'000'000'000;
    // Results of the removal operations.
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = -1;

    // What a peer sent (a location, a UUID) is cut to this many bytes in a line.
    static constexpr int kMaxLoggedPeerBytes = 256;

    static std::shared_ptr<ORNXUPnPCtrlPoint> create(ORNXAnnouncementGuard::Limits guardLimits = {});
    ~ORNXUPnPCtrlPoint();
    ORNXUPnPCtrlPoint(const ORNXUPnPCtrlPoint&) = delete;
    ORNXUPnPCtrlPoint& operator=(const ORNXUPnPCtrlPoint&) = delete;

    // Before Start(); not owned, must outlive the control point's work.
    void AddListener(ORNXUPnPCtrlPointListener* listener);

    // Opens the SSDP sockets on the interface with that IPv4 address and waits until they
    // are bound; false (with a log line) when they cannot be. Restarting first stops.
    bool Start(const QString& interfaceAddress);
    // Closes the sockets and forgets pending inspections; known devices stay known.
    void Stop();
    bool isStarted() const;

    // One M-SEARCH for `target` with that MX, sent now (no repetition).
    void Search(const QString& target, int mx);
    // Fetches the description at `location` for `uuid` unless that device is known or
    // already being inspected. `done` (on the queue, optional) hears whether a description
    // was read (true also for a known or pending device) or the fetch or parse failed.
    using InspectionDone = std::function<void(bool described)>;
    void InspectDevice(const QUrl& location, const QString& uuid, int leaseSeconds, InspectionDone done = {});
    void IgnoreUUID(const QString& uuid);

    // The removal operations (any thread): see ORNXUPnPCtrlPoint.cpp for the rules.
    int RemoveKnownDevice(const ORNXUPnPDeviceData::Ptr& device);
    int RemoveDeviceByUUID(const QString& uuid, bool returnRoot);
    int RemoveRootDeviceByUUID(const QString& uuid);
    int RemoveMediaRendererDevices();

    std::vector<ORNXUPnPDeviceData::Ptr> rootDevices() const;
    // One datagram from `senderAddress` (on the queue; public for tests that feed datagrams).
    void handleDatagram(const QByteArray& datagram, const QString& senderAddress);
    // The queue everything of the control point runs on.
    orv::SerialQueue& queue() const { return *queue_; }
    // The lease check (on the queue): devices whose lease ran out are removed.
    void checkLeases();

private:
    explicit ORNXUPnPCtrlPoint(ORNXAnnouncementGuard::Limits guardLimits);

    struct Root {
        ORNXUPnPDeviceData::Ptr device;
        int64_t expiresNs = 0;
    };
    struct Inspection {
        QString uuid;
        QUrl location;
        QString locationKey;  // location as text, the key of pending_
        QString sender;       // the address that announced it; empty when asked for
        InspectionDone done;
        ORNXUPnPDeviceData::Ptr device;    // set once the description arrived
        ORNXUPnPDeviceData::Ptr replaces;  // the known root it takes over, when it moved here
        size_t nextService = 0;
        std::vector<ORNXUPnPService*> services;  // of the device and its embedded devices
        std::weak_ptr<ORNXFetcher> fetch;        // its fetch in flight (the fetch holds itself)
    };

    void onAnnouncement(const QString& uuid, const QUrl& location, int leaseSeconds, const QString& sender,
                        InspectionDone done = {});
    void onByeBye(const QString& uuid);
    void readSocket(QUdpSocket* socket);
    void onDescription(const std::shared_ptr<Inspection>& inspection, const QByteArray& body,
                       const QByteArray& applicationUrl, int leaseSeconds);
    void fetchNextService(const std::shared_ptr<Inspection>& inspection);
    void onServiceDescription(const std::shared_ptr<Inspection>& inspection, ORNXUPnPService* service,
                              bool fetched, const QByteArray& body);
    void announce(const std::shared_ptr<Inspection>& inspection, int leaseSeconds);
    void finishInspection(const Inspection& inspection);
    // Gives up `inspection` for one of its device elsewhere: its fetch is cancelled.
    void abandon(const std::shared_ptr<Inspection>& inspection);
    // Starts the fetch of a description of `inspection`'s device; `finished` runs on the queue.
    void fetchFor(const std::shared_ptr<Inspection>& inspection, const QUrl& url,
                  std::function<void(const ORNXFetchResult&)> finished);
    // Whether `inspection` is the one running for its UUID (not replaced by one elsewhere).
    bool isCurrent(const Inspection& inspection) const;
    // Tells the listeners about `device` and then its embedded devices (depth first).
    void notifyRemoved(const ORNXUPnPDeviceData::Ptr& device);
    void armLeaseCheck();
    bool isKnown(const QString& uuid) const;
    // The known root device that is or holds `uuid`; nullptr when none.
    ORNXUPnPDeviceData::Ptr knownRoot(const QString& uuid) const;
    // Why an inspection at `host` cannot start now (a cap is reached), or an empty text.
    QString capReached(const QString& host, bool addsRoot);
    // Logs a dropped announcement, at most once per kDropLogIntervalNs with the count.
    void logDrop(const QString& uuid, const QString& host, const QString& reason);
    // A failed announcement or inspection of `sender` (empty: one we asked for, always told):
    // `line` is logged when the guard tells it.
    // Each caller keeps its own log budget.
    void tellFailure(const QString& sender, ORNXAnnouncementGuard::Failure why, const QString& line,
                     ORNXLogSite site = ORNXLogSite::current());
    // Logs the guard's summaries that are due, and looks again a second later while some wait.
    void tellSummaries();

    std::unique_ptr<orv::SerialQueue> queue_;
    std::vector<ORNXUPnPCtrlPointListener*> listeners_;  // set before Start, read on the queue

    // On the queue.
    QUdpSocket* multicastSocket_ = nullptr;
    QUdpSocket* searchSocket_ = nullptr;
    QString interfaceAddress_;
    std::set<QString> pending_;  // UUIDs being inspected, and the locations being fetched
    std::map<QString, std::shared_ptr<Inspection>> inspections_;  // UUID -> its inspection
    std::set<QString> ignored_;
    uint64_t generation_ = 0;  // bumped by Stop(), so late fetch answers are dropped
    bool leaseCheckArmed_ = false;
    std::optional<int64_t> lastDropLogNs_;
    int dropsSinceLog_ = 0;
    ORNXAnnouncementGuard guard_;
    bool summaryArmed_ = false;

    orv::Guarded<std::vector<Root>> roots_;
};
