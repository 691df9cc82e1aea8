// Holds back the discovery announcements of a host that floods the LAN with them, and decides
// which lines about single announcements reach the log, so that a flood of announcements costs
// neither description fetches nor log lines by the thousand.
//
// A television announces its few devices at start and renews them every few minutes; its
// description answers, now and then it fails once. A host that announces more than
// newDevicesPerSecond devices new to us in one second, or whose inspections fail
// failuresInARow times one after the other, is held back: its announcements of new devices
// are counted and dropped for firstHoldNs, twice as long at each hold that follows soon after
// the last one ended, up to maxHoldNs. Announcements that renew a known device are not the
// guard's business (the caller lets them pass), so a television keeps its place whatever its
// host did; and another address is never held back for this one.
//
// Lines about single announcements (a location refused, a description that failed) are told
// while their host keeps a television's pace: toldPerHostPerSecond a second from one host,
// toldPerSecond from all hosts together. The rest is counted, and one line a second tells
// per host what was left out and dropped (the hosts with the most first, kMaxSummaryLines at
// most, the others in one line).
//
//   ORNXAnnouncementGuard guard;
//   if (!guard.admit(sender, nowNs)) return;                 // a device new to us, from sender
//   if (guard.failed(sender, Failure::DescriptionNotFetched, nowNs)) ORNXLog(this, line);
//   guard.described(sender);                                 // one of its devices is known now
//   for (const QString& line : guard.takeSummaries(nowNs)) ORNXLogPaced(this, prefix + line);
//
// State is kept for at most kMaxHosts addresses; an address idle for kForgetAfterNs with
// nothing left to tell and no hold is forgotten, and when every place is taken the addresses
// without one share a last place ("other hosts").
//
// Threads: one at a time (the owner's queue).
#pragma once
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

class ORNXAnnouncementGuard {
public:
    enum class Failure {
        UnusableLocation,            // not an http URL with a host
        LocationElsewhere,           // its host is not the address that announced it
        DescriptionNotFetched,       // no answer, or not 200
        DescriptionUnusable,         // not a description we can use
        ServiceDescriptionUnusable,  // a service description not fetched or not parsed
    };
    static constexpr int kFailureKinds = 5;

    struct Limits {
        // A television announces its root and embedded devices at once (a handful); a bridge
        // one per player it serves, and the control point keeps 16 devices of one address.
        // More new ones than that in one second is no home's device.
        int newDevicesPerSecond = 16;
        // A television whose description is missing for a moment fails once for each of its
        // announcements (it sends several at a time); this many failures one after the other,
        // with no device described in between, is a host that keeps failing.
        int failuresInARow = 16;
        // Lines about single announcements told a second from one host: a television's
        // trouble is told in full, a flood's first lines too.
        int toldPerHostPerSecond = 4;
        // ... and from all hosts together: a few hosts in trouble are told, 300 are counted.
        int toldPerSecond = 12;
        // The first hold: short, so a television that broke the rules once (a burst at a
        // restart) is found again within seconds.
        int64_t firstHoldNs = 2'000'000'000;
        // The longest hold: a host that was held back and then announces a good device is
        // found within this time; a flood costs a burst of inspections this often.
        int64_t maxHoldNs = 60'000'000'000;
    };
    // No hold and every line told (tests of the caps behind the guard).
    static Limits unlimited();

    static constexpr int64_t kWindowNs = 1'000'000'000;
    // Addresses whose counts are kept: a home network's many times over (a /22), a few hundred
    // bytes each.
    static constexpr size_t kMaxHosts = 1024;
    // An address quiet this long with nothing left to tell is forgotten: longer than the
    // longest hold, so a flood that pauses does not start over at the first hold.
    static constexpr int64_t kForgetAfterNs = 120'000'000'000;
    static constexpr size_t kMaxSummaryLines = 8;

    ORNXAnnouncementGuard() = default;
    explicit ORNXAnnouncementGuard(Limits limits) : limits_(limits) {}

    // `host` announces a device that is neither known nor being inspected: whether it may be
    // inspected now. While `host` is held back, or when this one puts it over the pace of new
    // devices, it is counted and dropped.
    bool admit(const QString& host, int64_t nowNs);
    // An announcement or inspection of `host` failed: counted (towards a hold); whether its
    // line is told.
    bool failed(const QString& host, Failure why, int64_t nowNs);
    // A device of `host` was described: its failures are no longer in a row.
    void described(const QString& host);
    // A message of `host` refused before any inspection (an unreadable search answer): whether
    // its line is told. It does not count towards a hold.
    bool refused(const QString& host, int64_t nowNs);

    // The summary lines due at `nowNs` (without a prefix): at most one batch a second, one
    // line per host with something left out or dropped, at most kMaxSummaryLines.
    std::vector<QString> takeSummaries(int64_t nowNs);
    // Whether something left out waits to be told by takeSummaries().
    bool pending() const;
    // Whether announcements of new devices from `host` are dropped now.
    bool isHeldBack(const QString& host, int64_t nowNs) const;
    size_t hostCount() const { return hosts_.size(); }

private:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::min() / 2;
    struct Counts {
        uint64_t dropped = 0;                          // announcements of new devices dropped while held back
        std::array<uint64_t, kFailureKinds> failed{};  // failures whose lines were left out
        uint64_t refused = 0;                          // refused messages whose lines were left out
        bool any() const;
        uint64_t total() const;
    };
    struct Host {
        int64_t windowStartNs = kNever;
        int newInWindow = 0;
        int toldInWindow = 0;
        int failuresInARow = 0;
        int64_t heldUntilNs = kNever;
        int holds = 0;  // holds that followed one another closely; the next lasts 2^holds times the first
        QString holdReason;
        int64_t lastSeenNs = 0;
        Counts leftOut;
    };
    struct Hash {
        size_t operator()(const QString& text) const { return qHash(text); }
    };

    Host& hostFor(const QString& host, int64_t nowNs);
    void roll(Host& host, int64_t nowNs);
    void hold(Host& host, int64_t nowNs, const QString& reason);
    // Whether one more line of `host` may be told now (counted if so).
    bool tell(Host& host, int64_t nowNs);
    void prune(int64_t nowNs);
    QString summary(const QString& who, const Counts& counts, const Host* host, int64_t nowNs,
                    int64_t spanNs) const;

    Limits limits_;
    std::unordered_map<QString, Host, Hash> hosts_;
    Host others_;  // every address without a place of its own
    int64_t ceilingWindowStartNs_ = kNever;
    int toldInWindow_ = 0;
    int64_t lastTakeNs_ = kNever;
};
