#include "ORNXLog.h"

#include <cxxabi.h>

#include <QHash>
#include <cstdlib>
#include <memory>

#include "ORNXCommon/ORNXLogger.h"
#include "platform/Guarded.h"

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

void logWithSender(const QString& cls, const void* address, const QString& message, bool forceStderr)
{
    ORNXLogger::instance().logEntry(
        ORNXLogger::entryFor(message, cls.isNull() ? QStringLiteral("") : cls, address), forceStderr);
}

void logPlain(const QString& message, bool forceStderr)
{
    ORNXLogger::instance().logEntry(message, forceStderr);
}

}  // namespace ornxlog_detail
