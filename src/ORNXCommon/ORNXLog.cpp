#include "ORNXLog.h"

#include <cxxabi.h>

#include <QHash>
#include <cstdlib>
#include <memory>

#include "ORNXCommon/ORNXLogBudget.h"
#include "ORNXCommon/ORNXLogger.h"
#include "platform/Clock.h"
#include "platform/Guarded.h"

namespace {

// Tells the kinds that left lines out and went quiet; cheap while none waits.
void tellLeftOut(int64_t nowNs)
{
    ORNXLogBudget& budget = ORNXLogBudget::shared();
    if (!budget.summariesDue(nowNs)) return;
    for (const QString& line : budget.takeSummaries(nowNs)) ORNXLogger::instance().logEntry(line);
}

// The message as it is to be written, or nothing when the budget of its site leaves it out
// (no site: a paced line, only cut).
std::optional<QString> admitted(const ORNXLogText& message, const ORNXLogSite* site)
{
    ORNXLogBudget& budget = ORNXLogBudget::shared();
    if (!site) return ORNXLogBudget::cut(message.text(), budget.limits().maxMessageBytes);
    const int64_t now = orv::nowNs();
    std::optional<QString> text = budget.admit({site->file, site->line}, message.text(), now);
    tellLeftOut(now);
    return text;
}

bool logAdmitted(const QString& cls, const void* address, const ORNXLogText& message, bool forceStderr,
                 const ORNXLogSite* site)
{
    const std::optional<QString> text = admitted(message, site);
    if (!text) return false;
    ORNXLogger& logger = ORNXLogger::instance();
    logger.logEntry(cls.isNull() ? *text : ORNXLogger::entryFor(*text, cls, address), forceStderr);
    return true;
}

void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Qt's messages carry no call site in a release build: their category is their kind.
    static const char* const kDefaultCategory = "default";
    const ORNXLogSite site{context.category ? context.category : kDefaultCategory, unsigned(type)};
    logAdmitted(QString(), nullptr, message, false, &site);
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

bool logWithSender(const QString& cls, const void* address, const ORNXLogText& message, bool forceStderr,
                   const ORNXLogSite* site)
{
    return logAdmitted(cls.isNull() ? QStringLiteral("") : cls, address, message, forceStderr, site);
}

bool logPlain(const ORNXLogText& message, bool forceStderr, const ORNXLogSite* site)
{
    return logAdmitted(QString(), nullptr, message, forceStderr, site);
}

}  // namespace ornxlog_detail

void ORNXSystemLog(const ORNXLogText& message, ORNXLogSite site)
{
    if (const std::optional<QString> text = admitted(message, &site))
        ORNXLogger::instance().systemLogEntry(*text);
}

QString ORNXLogCut(const QString& text, int maxBytes)
{
    return ORNXLogBudget::cut(text, maxBytes);
}

void ORNXLogRouteQtMessages()
{
    qInstallMessageHandler(routeQtMessage);
}
