#include "server/http/ORNXConnectionLogFold.h"

#include <QStringList>
#include <algorithm>
#include <iterator>

#include "platform/Mutex.h"

ORNXConnectionLogFold::Host& ORNXConnectionLogFold::hostFor(const QHostAddress& peer, int64_t nowNs)
{
    auto it = hosts_.find(peer);
    if (it == hosts_.end()) {
        if (hosts_.size() >= kMaxHosts) prune(nowNs);
        if (hosts_.size() >= kMaxHosts) return others_;
        it = hosts_.emplace(peer, Host{}).first;
    }
    return it->second;
}

void ORNXConnectionLogFold::roll(Host& host, int64_t nowNs)
{
    host.lastSeenNs = nowNs;
    if (nowNs - host.windowStartNs < kWindowNs) return;
    // It stays folded only while it kept the pace through the whole window just ended.
    const bool lastWindowJustEnded = nowNs - host.windowStartNs < 2 * kWindowNs;
    host.folded = lastWindowJustEnded &&
                  (host.connections > limits_.connectionsPerHost || host.requests > limits_.requestsPerHost);
    host.windowStartNs = nowNs;
    host.connections = 0;
    host.requests = 0;
}

namespace {
// What the log writes before a message: "2026-01-02 10:00:00.000 orvantide[12345:1a] " and
// the sender, "[ORNXProxyConnection:0x55d0c0a1b2c0] ", with the line end.
constexpr int64_t kLineOverheadBytes = 96;
}  // namespace

int64_t ORNXConnectionLogFold::lineBytes(const ORNXLogText& message)
{
    return kLineOverheadBytes + message.text().toUtf8().size();
}

// A bucket of told-line bytes: it fills at toldBytesPerSecond up to one second's worth, and
// the lines written empty it (into debt, while lines of connections told earlier come in).
struct ORNXConnectionLogFold::BytePace {
    explicit BytePace(int64_t perSecond) : perSecond(perSecond), credit(perSecond) {}
    const int64_t perSecond;
    orv::Mutex mutex;
    int64_t credit ORNX_GUARDED_BY(mutex);
    int64_t creditAtNs ORNX_GUARDED_BY(mutex) = kNever;
    std::atomic<int64_t> uncharged{0};
};

ORNXConnectionLogFold::ORNXConnectionLogFold()
    : bytePace_([] {
          static const auto shared = std::make_shared<BytePace>(Limits{}.toldBytesPerSecond);
          return shared;
      }())
{
}

ORNXConnectionLogFold::ORNXConnectionLogFold(Limits limits)
    : limits_(limits), bytePace_(std::make_shared<BytePace>(limits.toldBytesPerSecond))
{
}

void ORNXConnectionLogFold::countToldBytes(int64_t bytes)
{
    bytePace_->uncharged.fetch_add(bytes, std::memory_order_relaxed);
}

int64_t ORNXConnectionLogFold::byteCredit(int64_t nowNs)
{
    BytePace& pace = *bytePace_;
    const int64_t perSecond = pace.perSecond;
    orv::MutexLock lock(pace.mutex);
    if (pace.creditAtNs != kNever && nowNs > pace.creditAtNs) {
        // At most a second's worth accrues, so a long quiet time cannot overflow the sum.
        const int64_t elapsedNs = std::min(nowNs - pace.creditAtNs, kWindowNs);
        pace.credit = std::min(perSecond, pace.credit + elapsedNs * perSecond / kWindowNs);
    }
    if (pace.creditAtNs == kNever || nowNs > pace.creditAtNs) pace.creditAtNs = nowNs;
    // Lines are charged at the next decision or summary, which may come long after a quiet
    // time (a television's long connection writing now and then): what they owe is at most
    // a second's worth, so they hold up the next lines for a second or two at most.
    pace.credit = std::max(pace.credit - pace.uncharged.exchange(0, std::memory_order_relaxed), -perSecond);
    return pace.credit;
}

bool ORNXConnectionLogFold::decide(Host& host, bool overHostPace, int64_t nowNs, bool connection)
{
    bool overCeiling = false;
    bool overBytes = false;
    if (!overHostPace) {
        if (nowNs - ceilingWindowStartNs_ >= kWindowNs) {
            ceilingWindowStartNs_ = nowNs;
            toldInWindow_ = 0;
        }
        overCeiling = toldInWindow_ >= limits_.toldPerSecond;
        overBytes = !overCeiling && byteCredit(nowNs) <= 0;
        if (!overCeiling && !overBytes) {
            ++toldInWindow_;
            return true;
        }
    }
    Counts& counts = host.leftOut;
    if (!counts.any()) host.lastSummaryNs = nowNs;  // the summary tells the second from here
    ++(connection ? counts.connections : counts.requests);
    counts.overHostPace = counts.overHostPace || overHostPace;
    counts.overCeiling = counts.overCeiling || overCeiling;
    counts.overBytes = counts.overBytes || overBytes;
    return false;
}

bool ORNXConnectionLogFold::opened(const QHostAddress& peer, int64_t nowNs, bool connection)
{
    Host& host = hostFor(peer, nowNs);
    roll(host, nowNs);
    ++(connection ? host.connections : host.requests);
    const bool overPace = host.folded || host.connections > limits_.connectionsPerHost ||
                          host.requests > limits_.requestsPerHost;
    return decide(host, overPace, nowNs, connection);
}

bool ORNXConnectionLogFold::connectionOpened(const QHostAddress& peer, int64_t nowNs)
{
    return opened(peer, nowNs, true);
}

bool ORNXConnectionLogFold::requestStarted(const QHostAddress& peer, int64_t nowNs)
{
    return opened(peer, nowNs, false);
}

void ORNXConnectionLogFold::countAnswer(const QHostAddress& peer, int status)
{
    const int statusClass = status >= 100 && status < 600 ? status / 100 : 0;
    ++hostFor(peer, 0).leftOut.answers[statusClass];
}

void ORNXConnectionLogFold::countRoomMade(const QHostAddress& peer)
{
    ++hostFor(peer, 0).leftOut.roomMade;
}

void ORNXConnectionLogFold::countRefused(const QHostAddress& peer)
{
    ++hostFor(peer, 0).leftOut.refused;
}

bool ORNXConnectionLogFold::pending() const
{
    if (others_.leftOut.any()) return true;
    for (const auto& [address, host] : hosts_)
        if (host.leftOut.any()) return true;
    return false;
}

std::vector<QString> ORNXConnectionLogFold::takeSummaries(int64_t nowNs)
{
    byteCredit(nowNs);  // lines written since the last decision are charged, close to when they came
    std::vector<QString> lines;
    if (nowNs - lastTakeNs_ < kWindowNs) return lines;
    // Hosts whose lines have been left out for a second; the others wait for the next batch.
    const auto due = [nowNs](const Host& host) {
        return host.leftOut.any() && nowNs - host.lastSummaryNs >= kWindowNs;
    };
    std::vector<std::pair<QString, Host*>> hosts;
    for (auto& [address, host] : hosts_)
        if (due(host)) hosts.emplace_back(address.toString(), &host);
    if (due(others_)) hosts.emplace_back(QString(), &others_);
    if (!hosts.empty()) {
        lastTakeNs_ = nowNs;
        const auto size = [](const Host* host) { return host->leftOut.connections + host->leftOut.requests; };
        std::stable_sort(hosts.begin(), hosts.end(),
                         [&](const auto& a, const auto& b) { return size(a.second) > size(b.second); });
        Counts rest;
        int64_t restSinceNs = nowNs;
        bool rested = false;
        for (size_t i = 0; i < hosts.size(); ++i) {
            auto& [who, host] = hosts[i];
            const bool named =
                !who.isEmpty() && (hosts.size() <= kMaxSummaryLines || i + 1 < kMaxSummaryLines);
            if (named) {
                lines.push_back(summary(who, host->leftOut, host->lastSummaryNs, nowNs));
            } else {
                add(rest, host->leftOut);
                restSinceNs = std::min(restSinceNs, host->lastSummaryNs);
                rested = true;
            }
            host->leftOut = Counts{};
            host->lastSummaryNs = nowNs;
        }
        if (rested) lines.push_back(summary(QStringLiteral("other hosts"), rest, restSinceNs, nowNs));
    }
    prune(nowNs);
    return lines;
}

void ORNXConnectionLogFold::add(Counts& into, const Counts& counts)
{
    into.connections += counts.connections;
    into.requests += counts.requests;
    for (size_t i = 0; i < std::size(into.answers); ++i) into.answers[i] += counts.answers[i];
    into.roomMade += counts.roomMade;
    into.refused += counts.refused;
    into.overHostPace = into.overHostPace || counts.overHostPace;
    into.overCeiling = into.overCeiling || counts.overCeiling;
    into.overBytes = into.overBytes || counts.overBytes;
}

void ORNXConnectionLogFold::prune(int64_t nowNs)
{
    for (auto it = hosts_.begin(); it != hosts_.end();) {
        if (!it->second.leftOut.any() && nowNs - it->second.lastSeenNs >= kForgetAfterNs)
            it = hosts_.erase(it);
        else
            ++it;
    }
}

QString ORNXConnectionLogFold::summary(const QString& who, const Counts& counts, int64_t sinceNs,
                                       int64_t nowNs) const
{
    QStringList why;
    if (counts.overHostPace)
        why << QStringLiteral("more than %1 connections or %2 requests a second from it")
                   .arg(limits_.connectionsPerHost)
                   .arg(limits_.requestsPerHost);
    if (counts.overCeiling)
        why << QStringLiteral("more than %1 connections and requests a second from all hosts")
                   .arg(limits_.toldPerSecond);
    if (counts.overBytes)
        why << QStringLiteral("more than %1 bytes of their lines a second from all hosts")
                   .arg(limits_.toldBytesPerSecond);
    QString answers = QStringLiteral("2xx %1, 3xx %2, 4xx %3, 5xx %4")
                          .arg(counts.answers[2])
                          .arg(counts.answers[3])
                          .arg(counts.answers[4])
                          .arg(counts.answers[5]);
    if (const uint64_t other = counts.answers[0] + counts.answers[1])
        answers += QStringLiteral(", other %1").arg(other);
    return QStringLiteral(
               "Connection lines of %1 left out: in %2 s %3 connections, %4 requests, answered %5, "
               "room made %6, refused %7 (%8)")
        .arg(who)
        .arg(double(nowNs - sinceNs) / 1e9, 0, 'f', 1)
        .arg(counts.connections)
        .arg(counts.requests)
        .arg(answers)
        .arg(counts.roomMade)
        .arg(counts.refused)
        .arg(why.join(QStringLiteral("; ")));
}
