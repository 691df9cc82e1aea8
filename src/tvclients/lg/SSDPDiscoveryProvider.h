// Finds LG webOS televisions by their second-screen service over SSDP: searches for
// "urn:lge-com:service:webos-second-screen:1" every 10 s (three times each, a second apart),
// listens for answers and announcements, fetches the device description of every television
// new to it and reports one ServiceDescription per television to its delegate (the LG
// finder). A television that says goodbye, or that has not answered for a minute, is
// reported lost.
//
// A description is fetched only from the address that answered (a Location that points
// elsewhere is ignored), over http(s), without redirects and size-capped; at most ten at a
// time, one per UUID. An address that announces more new televisions than a home has, or
// whose descriptions keep failing, is held back for a while (ORNXAnnouncementGuard): its
// announcements of new televisions are dropped without a fetch, and lines about single
// announcements are told at a television's pace, the rest counted in one line a second.
//
// Lives on the main thread: sockets, timers, fetch completions and delegate calls run there.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "ORNXCommon/ORNXLog.h"
#include "dlna/ORNXAnnouncementGuard.h"
#include "tvclients/lg/LGTVDiscovery.h"
#include "tvclients/lg/ServiceDescription.h"

class ORNXFetcher;
class QUdpSocket;
namespace orv {
class TaskRunner;
}

class SSDPDiscoveryProvider : public QObject, public LGTVDiscovery {
    Q_OBJECT
public:
    static inline const QString kGroup = QStringLiteral("239.255.255.250");
    static constexpr quint16 kPort = 1900;
    static inline const QString kServiceFilter = QStringLiteral("urn:lge-com:service:webos-second-screen:1");
    static inline const QString kServiceID = QStringLiteral("webOS TV");
    static constexpr uint64_t kControlPort = 3001;
    static constexpr int64_t kSearchIntervalNs = 10'000'000'000;
    // Each search goes out again after these delays: a lost datagram is no lost television.
    static constexpr int64_t kResendNs[] = {1'000'000'000, 2'000'000'000};
    static constexpr int kMX = 5;
    // A television that has not answered for six search intervals is gone.
    static constexpr int64_t kInactiveNs = 6 * kSearchIntervalNs;
    // Device descriptions are a few kilobytes.
    static constexpr qint64 kMaxDescriptionBytes = 256 * 1024;
    static constexpr int64_t kDescriptionTimeoutNs = 10'000'000'000;
    static constexpr int kMaxFetches = 10;
    // No home holds this many televisions; a flood of made-up ones stops here.
    static constexpr int kMaxTelevisions = 64;
    // What a peer sent (a location, a UUID) is cut to this many bytes in a line.
    static constexpr int kMaxLoggedPeerBytes = 256;

    explicit SSDPDiscoveryProvider(orv::TaskRunner* runner = nullptr,
                                   ORNXAnnouncementGuard::Limits guardLimits = {});
    ~SSDPDiscoveryProvider() override;
    // The search the LG finder runs (LGTVWSFinder::Makers::makeDiscovery). The found services
    // make LG devices that tell the finder (when it is the LG client too) about their app.
    static std::unique_ptr<LGTVDiscovery> makeDiscovery(std::weak_ptr<LGTVDiscoveryDelegate> delegate);

    void setDelegate(std::weak_ptr<LGTVDiscoveryDelegate> delegate) { delegate_ = std::move(delegate); }
    void startDiscovery() override;
    // Stops searching and forgets every television without reporting it lost.
    void stopDiscovery() override;
    bool isRunning() const { return isRunning_; }
    // The services found so far, by UUID.
    QList<ServiceDescription> foundServices() const { return foundServices_.values(); }

    // The search datagram for `filter`.
    static QByteArray searchRequest(const QString& filter);
    // The UUID in a USN ("uuid:<uuid>::<type>"), or nothing.
    static std::optional<QString> uuidFromUSN(const QString& usn);
    // One datagram: a response with its status or a NOTIFY / M-SEARCH request, and its header
    // fields under lower-case names. Nothing when the head is not complete.
    struct Message {
        bool isResponse = false;
        int status = 0;
        QString method;
        QMap<QString, QString> headers;
    };
    static std::optional<Message> parseMessage(const QByteArray& datagram);
    // Fills `record` from a device description; false when it is not one.
    static bool readDescription(const QByteArray& xml, ServiceDescription& record);
    // Handles one datagram from `sender` (the socket read path; tests feed it directly).
    void handleDatagram(const QByteArray& datagram, const QString& sender);

private:
    void search(bool killInactive);
    void sendSearch(QUdpSocket* socket);
    void readPending(QUdpSocket* socket);
    void fetchDescription(const QString& uuid, const QUrl& location);
    void lose(const QString& uuid);
    void dropInactive();
    LGTVFoundService found(const ServiceDescription& record) const;
    // A failed announcement or description of `sender`: `line` is logged when the guard tells it.
    // Each caller keeps its own log budget.
    void tellFailure(const QString& sender, ORNXAnnouncementGuard::Failure why, const QString& line,
                     ORNXLogSite site = ORNXLogSite::current());
    // Logs the guard's summaries that are due, and looks again a second later while some wait.
    void tellSummaries();

    orv::TaskRunner& runner_;
    std::weak_ptr<LGTVDiscoveryDelegate> delegate_;
    bool isRunning_ = false;
    uint64_t generation_ = 0;  // of the running search; stop and restart end the old timers
    QUdpSocket* searchSocket_ = nullptr;
    QUdpSocket* multicastSocket_ = nullptr;
    QMap<QString, ServiceDescription> foundServices_;
    QHash<QString, int64_t> lastSeenNs_;
    QMap<QString, ServiceDescription> helloDevices_;
    std::map<QString, std::shared_ptr<ORNXFetcher>> fetches_;
    ORNXAnnouncementGuard guard_;
    bool summaryArmed_ = false;
};
