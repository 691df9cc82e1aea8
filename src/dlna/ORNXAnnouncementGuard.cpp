#include "dlna/ORNXAnnouncementGuard.h"

#include <QStringList>
#include <algorithm>

namespace {
const char* const kFailureNames[ORNXAnnouncementGuard::kFailureKinds] = {
    "unusable location", "location on another host", "description not fetched", "description unusable",
    "service description unusable"};

QString seconds(int64_t ns)
{
    return QString::number(double(ns) / 1e9, 'f', 1);
}
}  // namespace

ORNXAnnouncementGuard::Limits ORNXAnnouncementGuard::unlimited()
{
    Limits limits;
    limits.newDevicesPerSecond = std::numeric_limits<int>::max();
    limits.failuresInARow = std::numeric_limits<int>::max();
    limits.toldPerHostPerSecond = std::numeric_limits<int>::max();
    limits.toldPerSecond = std::numeric_limits<int>::max();
    return limits;
}

bool ORNXAnnouncementGuard::Counts::any() const
{
    return total() > 0;
}

uint64_t ORNXAnnouncementGuard::Counts::total() const
{
    uint64_t sum = dropped + refused;
    for (const uint64_t count : failed) sum += count;
    return sum;
}

bool ORNXAnnouncementGuard::admit(const QString& host, int64_t nowNs)
{
    Host& entry = hostFor(host, nowNs);
    roll(entry, nowNs);
    if (nowNs < entry.heldUntilNs) {
        ++entry.leftOut.dropped;
        return false;
    }
    if (++entry.newInWindow > limits_.newDevicesPerSecond) {
        hold(entry, nowNs,
             QStringLiteral("more than %1 new devices in a second").arg(limits_.newDevicesPerSecond));
        ++entry.leftOut.dropped;
        return false;
    }
    return true;
}

bool ORNXAnnouncementGuard::failed(const QString& host, Failure why, int64_t nowNs)
{
    Host& entry = hostFor(host, nowNs);
    roll(entry, nowNs);
    if (nowNs >= entry.heldUntilNs && ++entry.failuresInARow >= limits_.failuresInARow)
        hold(entry, nowNs, QStringLiteral("%1 inspections failed in a row").arg(limits_.failuresInARow));
    if (tell(entry, nowNs)) return true;
    ++entry.leftOut.failed[size_t(why)];
    return false;
}

void ORNXAnnouncementGuard::described(const QString& host)
{
    if (const auto it = hosts_.find(host); it != hosts_.end())
        it->second.failuresInARow = 0;
    else
        others_.failuresInARow = 0;
}

bool ORNXAnnouncementGuard::refused(const QString& host, int64_t nowNs)
{
    Host& entry = hostFor(host, nowNs);
    roll(entry, nowNs);
    if (tell(entry, nowNs)) return true;
    ++entry.leftOut.refused;
    return false;
}

bool ORNXAnnouncementGuard::isHeldBack(const QString& host, int64_t nowNs) const
{
    const auto it = hosts_.find(host);
    return nowNs < (it != hosts_.end() ? it->second : others_).heldUntilNs;
}

bool ORNXAnnouncementGuard::pending() const
{
    if (others_.leftOut.any()) return true;
    return std::any_of(hosts_.begin(), hosts_.end(),
                       [](const auto& entry) { return entry.second.leftOut.any(); });
}

ORNXAnnouncementGuard::Host& ORNXAnnouncementGuard::hostFor(const QString& host, int64_t nowNs)
{
    auto it = hosts_.find(host);
    if (it == hosts_.end()) {
        if (hosts_.size() >= kMaxHosts) prune(nowNs);
        if (hosts_.size() >= kMaxHosts) {
            others_.lastSeenNs = nowNs;
            return others_;
        }
        it = hosts_.emplace(host, Host{}).first;
    }
    it->second.lastSeenNs = nowNs;
    return it->second;
}

void ORNXAnnouncementGuard::roll(Host& host, int64_t nowNs)
{
    if (nowNs - host.windowStartNs < kWindowNs) return;
    host.windowStartNs = nowNs;
    host.newInWindow = 0;
    host.toldInWindow = 0;
}

void ORNXAnnouncementGuard::hold(Host& host, int64_t nowNs, const QString& reason)
{
    // A host that kept quiet for the longest hold since its last one ended starts over.
    if (nowNs - host.heldUntilNs > limits_.maxHoldNs) host.holds = 0;
    int64_t length = limits_.firstHoldNs;
    for (int i = 0; i < host.holds && length < limits_.maxHoldNs; ++i) length *= 2;
    length = std::min(length, limits_.maxHoldNs);
    ++host.holds;
    host.heldUntilNs = nowNs + length;
    host.holdReason = reason;
    // After the hold it starts from nothing: a few new devices are looked at again.
    host.failuresInARow = 0;
    host.newInWindow = 0;
}

bool ORNXAnnouncementGuard::tell(Host& host, int64_t nowNs)
{
    // While held back its announcements are dropped anyway: the summary tells them.
    if (nowNs < host.heldUntilNs || host.toldInWindow >= limits_.toldPerHostPerSecond) return false;
    if (nowNs - ceilingWindowStartNs_ >= kWindowNs) {
        ceilingWindowStartNs_ = nowNs;
        toldInWindow_ = 0;
    }
    if (toldInWindow_ >= limits_.toldPerSecond) return false;
    ++toldInWindow_;
    ++host.toldInWindow;
    return true;
}

void ORNXAnnouncementGuard::prune(int64_t nowNs)
{
    for (auto it = hosts_.begin(); it != hosts_.end();) {
        const Host& host = it->second;
        if (nowNs - host.lastSeenNs >= kForgetAfterNs && !host.leftOut.any() && nowNs >= host.heldUntilNs)
            it = hosts_.erase(it);
        else
            ++it;
    }
}

std::vector<QString> ORNXAnnouncementGuard::takeSummaries(int64_t nowNs)
{
    std::vector<QString> lines;
    if (nowNs - lastTakeNs_ < kWindowNs) return lines;
    const int64_t sinceNs = lastTakeNs_;
    std::vector<std::pair<const QString*, Host*>> due;
    for (auto& [address, host] : hosts_)
        if (host.leftOut.any()) due.emplace_back(&address, &host);
    if (due.empty() && !others_.leftOut.any()) {
        if (hosts_.size() > kMaxHosts / 2) prune(nowNs);
        return lines;
    }
    lastTakeNs_ = nowNs;
    const int64_t spanNs = sinceNs == kNever ? kWindowNs : nowNs - sinceNs;
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a.second->leftOut.total() > b.second->leftOut.total();
    });
    // The hosts with the most left out get a line each; the others, and the addresses without a
    // place of their own, share the last one.
    Counts rest = others_.leftOut;
    size_t restHosts = others_.leftOut.any() ? 1 : 0;
    others_.leftOut = {};
    const size_t own = due.size() + restHosts <= kMaxSummaryLines ? due.size() : kMaxSummaryLines - 1;
    for (size_t i = 0; i < due.size(); ++i) {
        Host& host = *due[i].second;
        if (i < own) {
            lines.push_back(summary(*due[i].first, host.leftOut, &host, nowNs, spanNs));
        } else {
            rest.dropped += host.leftOut.dropped;
            rest.refused += host.leftOut.refused;
            for (int kind = 0; kind < kFailureKinds; ++kind) rest.failed[kind] += host.leftOut.failed[kind];
            ++restHosts;
        }
        host.leftOut = {};
    }
    if (restHosts)
        lines.push_back(
            summary(QStringLiteral("%1 other hosts").arg(restHosts), rest, nullptr, nowNs, spanNs));
    return lines;
}

QString ORNXAnnouncementGuard::summary(const QString& who, const Counts& counts, const Host* host,
                                       int64_t nowNs, int64_t spanNs) const
{
    QStringList parts;
    if (counts.dropped) {
        QString dropped = QStringLiteral("%1 announcements of new devices dropped").arg(counts.dropped);
        if (host && nowNs < host->heldUntilNs)
            dropped += QStringLiteral(" (held back for %1 s more: %2)")
                           .arg(seconds(host->heldUntilNs - nowNs), host->holdReason);
        parts << dropped;
    }
    QStringList leftOut;
    for (int kind = 0; kind < kFailureKinds; ++kind)
        if (counts.failed[kind])
            leftOut
                << QStringLiteral("%1 %2").arg(counts.failed[kind]).arg(QLatin1String(kFailureNames[kind]));
    if (counts.refused) leftOut << QStringLiteral("%1 messages refused").arg(counts.refused);
    if (!leftOut.isEmpty()) parts << QStringLiteral("lines left out: ") + leftOut.join(QStringLiteral(", "));
    return QStringLiteral("announcements from %1 in the last %2 s: ").arg(who, seconds(spanNs)) +
           parts.join(QStringLiteral("; "));
}
