#include "ORNXLog.h"

#include <cxxabi.h>

#include <QHash>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ORNXCommon/ORNXLogBudget.h"
#include "ORNXCommon/ORNXLogger.h"
#include "platform/Clock.h"
#include "platform/Guarded.h"

namespace {

ORNXLogBudget::Kind kindOf(const ORNXLogSite& site)
{
    return {site.file, site.line, 0};
}

// Tells the kinds that left lines out and went quiet; cheap while none waits.
void tellLeftOut(int64_t nowNs)
{
    ORNXLogBudget& budget = ORNXLogBudget::shared();
    if (!budget.summariesDue(nowNs)) return;
    for (const QString& line : budget.takeSummaries(nowNs)) ORNXLogger::instance().logEntry(line);
}

// The message as it is to be written, or nothing when its kind's budget leaves it out.
std::optional<QString> admitted(const QString& message, const ORNXLogBudget::Kind* kind)
{
    ORNXLogBudget& budget = ORNXLogBudget::shared();
    if (!kind) return ORNXLogBudget::cut(message, budget.limits().maxMessageBytes);
    const int64_t now = orv::nowNs();
    std::optional<QString> text = budget.admit(*kind, message, now);
    tellLeftOut(now);
    return text;
}

bool logAdmitted(const QString& cls, const void* address, const QString& message, bool forceStderr,
                 const ORNXLogBudget::Kind* kind)
{
    const std::optional<QString> text = admitted(message, kind);
    if (!text) return false;
    ORNXLogger& logger = ORNXLogger::instance();
    logger.logEntry(cls.isNull() ? *text : ORNXLogger::entryFor(*text, cls, address), forceStderr);
    return true;
}

void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Qt's messages carry no call site in a release build: their category is their kind.
    static const char* const kDefaultCategory = "default";
    const ORNXLogBudget::Kind kind{context.category ? context.category : kDefaultCategory, uint32_t(type), 0};
    logAdmitted(QString(), nullptr, message, false, &kind);
}

}  // namespace

namespace ornxlog_detail {

QString className(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

const void* classAddress(const char* className)
{
    using Markers = QHash<QByteArray, std::shared_ptr<char>>;
    static auto* markers = new orv::Guarded<Markers>();  // never destroyed: logged at exit too
    return markers->with([className](Markers& all) {
        auto& marker = all[QByteArray(className)];
        if (!marker) marker = std::make_shared<char>(0);
        return static_cast<const void*>(marker.get());
    });
}

bool logWithSender(const QString& cls, const void* address, const QString& message, bool forceStderr,
                   const ORNXLogSite* site)
{
    const ORNXLogBudget::Kind kind = site ? kindOf(*site) : ORNXLogBudget::Kind{};
    return logAdmitted(cls.isNull() ? QStringLiteral("") : cls, address, message, forceStderr,
                       site ? &kind : nullptr);
}

bool logPlain(const QString& message, bool forceStderr, const ORNXLogSite* site)
{
    const ORNXLogBudget::Kind kind = site ? kindOf(*site) : ORNXLogBudget::Kind{};
    return logAdmitted(QString(), nullptr, message, forceStderr, site ? &kind : nullptr);
}

}  // namespace ornxlog_detail

void ORNXSystemLog(const QString& message, ORNXLogSite site)
{
    const ORNXLogBudget::Kind kind = kindOf(site);
    if (const std::optional<QString> text = admitted(message, &kind))
        std::fprintf(stderr, "%s\n", text->toUtf8().constData());
}

QString ORNXLogCut(const QString& text, int maxBytes)
{
    return ORNXLogBudget::cut(text, maxBytes);
}

void ORNXLogRouteQtMessages()
{
    qInstallMessageHandler(routeQtMessage);
}
