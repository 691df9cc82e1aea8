#include "ORNXLog.h"

#include <cxxabi.h>

#include <QHash>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

// Placeholder writer: echoes to standard error until ORNXLogger takes over.
namespace ornxlog_detail {

QString className(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

const void* classAddress(const char* className)
{
    static std::mutex mutex;
    static QHash<QByteArray, std::shared_ptr<char>> markers;
    std::lock_guard lock(mutex);
    auto& marker = markers[QByteArray(className)];
    if (!marker)
        marker = std::make_shared<char>(0);
    return marker.get();
}

void logWithSender(const QString& cls, const void* address, const QString& message, bool forceStderr)
{
    logPlain(QStringLiteral("[%1:0x%2] %3").arg(cls, QString::number(quintptr(address), 16), message), forceStderr);
}

void logPlain(const QString& message, bool)
{
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

}  // namespace ornxlog_detail
