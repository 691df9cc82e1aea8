// The one logging call of the whole system. Messages are finished strings (callers format
// them); there are no levels. Warnings begin "WARNING:", errors "ERROR".
//
//   ORNXLog(this, QStringLiteral("Started on port %1").arg(port));   // "[ClassName:0x...] ..."
//   ORNXLog(nullptr, QStringLiteral("no sender"));
//   ORNXLogClass("ORNXLogger", QStringLiteral("from a static function"));
//
// Each call site is a kind of line with a budget (ORNXLogBudget): a burst, then about a line a
// second, the rest counted and told by the kind's next line. So nothing another host sends can
// make the log (or standard error) grow faster than a trickle. A function that logs for its
// callers takes their site as an `ORNXLogSite` and passes it on, so that each of them
// keeps a budget of its own. Every message is cut to a few kilobytes.
//
// ORNXLogPaced is for lines whose pace the caller bounds itself (a connection's lines, which
// the server's connection fold tells or leaves out per host): they are cut but not budgeted.
// ORNXLogCut cuts what a peer sent (a head, a location, a name) to a length fit for a line.
//
// A message is one line of the log whatever it holds: its control characters, line breaks
// included, are written as visible escapes (ORNXLogText), so a peer's text told in it can
// neither start a line of its own nor reach a terminal as a control. An entry of several
// lines is composed with ORNXLogText::lines().
#pragma once
#include <QString>
#include <cstddef>
#include <string>
#include <typeinfo>

#include "ORNXCommon/ORNXLogText.h"

// Where a line is logged: the file and line of the call, taken as a defaulted argument (the
// compilers' builtins, which clang and GCC both give in a default argument).
struct ORNXLogSite {
    const char* file = nullptr;
    unsigned line = 0;
    static constexpr ORNXLogSite current(const char* file = __builtin_FILE(),
                                         unsigned line = __builtin_LINE())
    {
        return {file, line};
    }
};

namespace ornxlog_detail {
// Demangled name of a type ("ORNXRendererDevice").
QString className(const std::type_info& type);
// Write the entry unless the budget of `site` leaves it out (no site: a paced line); true when
// it was written.
bool logWithSender(const QString& className, const void* address, const ORNXLogText& message,
                   bool forceStderr, const ORNXLogSite* site);
bool logPlain(const ORNXLogText& message, bool forceStderr, const ORNXLogSite* site);
// A stable address standing for a class itself, for messages logged "by the class".
const void* classAddress(const char* className);

template <class T>
bool logFrom(const T* sender, const ORNXLogText& message, bool forceStderr, const ORNXLogSite* site)
{
    if (!sender) return logPlain(message, forceStderr, site);
    if constexpr (std::is_polymorphic_v<T>)
        return logWithSender(className(typeid(*sender)), dynamic_cast<const void*>(sender), message,
                             forceStderr, site);
    else
        return logWithSender(className(typeid(T)), sender, message, forceStderr, site);
}
}  // namespace ornxlog_detail

inline void ORNXLog(std::nullptr_t, const ORNXLogText& message, bool forceStderr = false,
                    ORNXLogSite site = ORNXLogSite::current())
{
    ornxlog_detail::logPlain(message, forceStderr, &site);
}

// With an object as sender: the entry reads "[<dynamic class name>:<address>] <message>".
template <class T>
inline void ORNXLog(const T* sender, const ORNXLogText& message, bool forceStderr = false,
                    ORNXLogSite site = ORNXLogSite::current())
{
    ornxlog_detail::logFrom(sender, message, forceStderr, &site);
}

// With a class as sender (from static functions): "[<className>:<class address>] <message>".
inline void ORNXLogClass(const char* className, const ORNXLogText& message, bool forceStderr = false,
                         ORNXLogSite site = ORNXLogSite::current())
{
    ornxlog_detail::logWithSender(QString::fromLatin1(className), ornxlog_detail::classAddress(className),
                                  message, forceStderr, &site);
}

// A line whose pace its caller bounds: cut, never budgeted.
template <class T>
inline void ORNXLogPaced(const T* sender, const ORNXLogText& message)
{
    ornxlog_detail::logFrom(sender, message, false, nullptr);
}

// A line for the system log only (standard error), not the log files; budgeted like ORNXLog.
void ORNXSystemLog(const ORNXLogText& message, ORNXLogSite site = ORNXLogSite::current());

// `text` cut to about `maxBytes` bytes of UTF-8, ending "… (N bytes left out)" when it was longer.
QString ORNXLogCut(const QString& text, int maxBytes);

// Sends Qt's own messages (and the runtime layer's, which log through Qt) into the log, each
// category a kind of line with its budget.
void ORNXLogRouteQtMessages();
