// The one logging call of the whole system. Messages are finished strings (callers format
// them); there are no levels. Warnings begin "WARNING:", errors "ERROR".
//
//   ORNXLog(this, QStringLiteral("Started on port %1").arg(port));   // "[ClassName:0x...] ..."
//   ORNXLog(nullptr, QStringLiteral("no sender"));
//   ORNXLogClass("ORNXLogger", QStringLiteral("from a static function"));
#pragma once
#include <QString>
#include <cstddef>
#include <string>
#include <typeinfo>

namespace ornxlog_detail {
// Demangled name of a type ("ORNXRendererDevice").
QString className(const std::type_info& type);
void logWithSender(const QString& className, const void* address, const QString& message, bool forceStderr);
void logPlain(const QString& message, bool forceStderr);
// A stable address standing for a class itself, for messages logged "by the class".
const void* classAddress(const char* className);
}

inline void ORNXLog(std::nullptr_t, const QString& message, bool forceStderr = false)
{
    ornxlog_detail::logPlain(message, forceStderr);
}

// With an object as sender: the entry reads "[<dynamic class name>:<address>] <message>".
template <class T>
inline void ORNXLog(const T* sender, const QString& message, bool forceStderr = false)
{
    if (!sender) {
        ornxlog_detail::logPlain(message, forceStderr);
        return;
    }
    if constexpr (std::is_polymorphic_v<T>)
        ornxlog_detail::logWithSender(ornxlog_detail::className(typeid(*sender)),
                                      dynamic_cast<const void*>(sender), message, forceStderr);
    else
        ornxlog_detail::logWithSender(ornxlog_detail::className(typeid(T)), sender, message, forceStderr);
}

// With a class as sender (from static functions): "[<className>:<class address>] <message>".
inline void ORNXLogClass(const char* className, const QString& message, bool forceStderr = false)
{
    ornxlog_detail::logWithSender(QString::fromLatin1(className), ornxlog_detail::classAddress(className),
                                  message, forceStderr);
}
