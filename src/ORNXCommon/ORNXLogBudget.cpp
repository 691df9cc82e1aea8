#include "ORNXCommon/ORNXLogBudget.h"

#include <QByteArray>
#include <algorithm>

namespace {
// The start of a line left out, quoted in its kind's summary.
constexpr int kExampleChars = 160;

QString whereText(const ORNXLogBudget::Kind& kind)
{
    QString where = kind.where ? QString::fromUtf8(static_cast<const char*>(kind.where)) : QString();
    const qsizetype slash = where.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) where = where.mid(slash + 1);
    return where + QLatin1Char(':') + QString::number(kind.line);
}
}  // namespace

ORNXLogBudget& ORNXLogBudget::shared()
{
    static auto* budget = new ORNXLogBudget();  // never destroyed: logged at exit too
    return *budget;
}

QString ORNXLogBudget::secondsText(int64_t ns)
{
    // Whole seconds, rounded up: "in the last 1 s" for anything within the first second.
    return QString::number(std::max<int64_t>(1, (ns + 999'999'999) / 1'000'000'000));
}

QString ORNXLogBudget::cut(const QString& text, int maxBytes)
{
    // A UTF-16 unit is at most three bytes of UTF-8.
    if (text.size() * 3 <= qsizetype(maxBytes)) return text;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes) return text;
    qsizetype keep = std::max(0, maxBytes);
    while (keep > 0 && (uchar(utf8[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
    return QString::fromUtf8(utf8.constData(), keep) +
           QStringLiteral("\u2026 (%1 bytes left out)").arg(utf8.size() - keep);
}

void ORNXLogBudget::refill(State& state, int64_t nowNs) const
{
    const double burst = limits_.burstLines;
    if (nowNs > state.refilledAtNs)
        state.tokens =
            std::min(burst, state.tokens + double(nowNs - state.refilledAtNs) / double(limits_.refillNs));
    state.refilledAtNs = std::max(state.refilledAtNs, nowNs);
    if (state.tokens >= burst && state.leftOut == 0) state.repeating = false;
}

bool ORNXLogBudget::takeShared(int64_t bytes, int64_t nowNs)
{
    const double burst = double(limits_.sharedBurstBytes);
    if (sharedBytes_ < 0) {
        sharedBytes_ = burst;
        sharedRefilledAtNs_ = nowNs;
    }
    if (nowNs > sharedRefilledAtNs_)
        sharedBytes_ = std::min(burst, sharedBytes_ + double(nowNs - sharedRefilledAtNs_) *
                                                          double(limits_.sharedBytesPerSecond) / 1e9);
    sharedRefilledAtNs_ = std::max(sharedRefilledAtNs_, nowNs);
    if (sharedBytes_ < double(bytes)) return false;
    sharedBytes_ -= double(bytes);
    return true;
}

void ORNXLogBudget::leaveOut(State& state, const QString& message, int64_t nowNs)
{
    state.repeating = true;
    if (state.leftOut == 0) {
        state.leftOutSinceNs = nowNs;
        untold_.fetch_add(1);
    }
    ++state.leftOut;
    state.lastLeftOutNs = nowNs;
    state.example = message.left(kExampleChars);
}

std::optional<QString> ORNXLogBudget::admit(Kind kind, const QString& message, int64_t nowNs)
{
    QString text = cut(message, limits_.maxMessageBytes);
    orv::MutexLock lock(mutex_);
    auto [it, added] = kinds_.try_emplace(kind);
    State& state = it->second;
    if (added) {
        state.tokens = limits_.burstLines;
        state.refilledAtNs = nowNs;
    }
    refill(state, nowNs);
    if (state.tokens < 1) {
        leaveOut(state, text, nowNs);
        return std::nullopt;
    }
    // A line the shared budget keeps out still spends its kind's turn: a kind refills its burst
    // only by being quiet, not by being kept out.
    state.tokens -= 1;
    if (state.repeating && !takeShared(text.size(), nowNs)) {
        leaveOut(state, text, nowNs);
        return std::nullopt;
    }
    if (state.leftOut > 0) {
        text += QStringLiteral(" [%1 more like this left out in the last %2 s]")
                    .arg(state.leftOut)
                    .arg(secondsText(nowNs - state.leftOutSinceNs));
        state.leftOut = 0;
        untold_.fetch_sub(1);
    }
    return text;
}

bool ORNXLogBudget::summariesDue(int64_t nowNs) const
{
    return untold_.load(std::memory_order_relaxed) > 0 &&
           nowNs - lastSummaryNs_.load(std::memory_order_relaxed) >= kSummaryIntervalNs;
}

std::vector<QString> ORNXLogBudget::takeSummaries(int64_t nowNs)
{
    std::vector<QString> lines;
    orv::MutexLock lock(mutex_);
    if (nowNs - lastSummaryNs_.load() < kSummaryIntervalNs) return lines;
    lastSummaryNs_.store(nowNs);
    // A kind that goes on has its count told by its own next line within a refill; one whose
    // lines stopped (or that the shared budget keeps out) is told here.
    const int64_t dueAfterNs = limits_.refillNs + kSummaryIntervalNs;
    for (auto& [kind, state] : kinds_) {
        if (lines.size() >= limits_.maxSummaryLines) break;
        if (state.leftOut == 0 || nowNs - state.leftOutSinceNs < dueAfterNs) continue;
        lines.push_back(QStringLiteral("Log lines left out: %1 like \"%2\" in the last %3 s (%4)")
                            .arg(state.leftOut)
                            .arg(state.example, secondsText(nowNs - state.leftOutSinceNs), whereText(kind)));
        state.leftOut = 0;
        untold_.fetch_sub(1);
    }
    return lines;
}
