// Logs a message like ORNXLog and also sends it, with an event type, to the maker's remote
// event log (ORNXEndpoints::kRemoteEventLogURLSetting, https only; nothing is sent while it is
// not set). The answer and any failure are ignored. The event carries the message as the log
// writes it (its control characters escaped, ORNXLogText).
//
//   ORNXLogRemoteEvent(this, QStringLiteral("Ignoring %1").arg(name), false,
//   QStringLiteral("UNSUPPORTED_DEVICE"));
#pragma once
#include <QString>
#include <QUrl>

#include "ORNXCommon/ORNXLog.h"

namespace ornxremoteevent_detail {
// Writes "sending log to s3. ..." to standard error (a line of the system log) and sends the
// request; `message` is the escaped text of the entry.
void send(const QString& message, const QString& eventType);
}  // namespace ornxremoteevent_detail

class ORNXRemoteEventLog {
public:
    // The request for one event: GET <endpoint>/logstring with the query keys application,
    // sessionid, device_ip, event_type, log_level and logtext; invalid when `endpoint` is.
    static QUrl requestURL(const QUrl& endpoint, const QString& sessionID, const QString& deviceIP,
                           const QString& eventType, const QString& message);
    // Sends the event (logInS3).
    static void logInS3(const QString& message, const QString& eventType);
    // Events sent whose answer has not come yet (a process that ends sooner drops them).
    static int eventsInFlight();
};

// The event goes out (and "sending log to s3" to standard error) only when the line was written:
// a line that its kind's budget leaves out is not repeated to the maker's log either.
template <class T>
inline void ORNXLogRemoteEvent(const T* sender, const ORNXLogText& message, bool forceStderr,
                               const QString& eventType, ORNXLogSite site = ORNXLogSite::current())
{
    if (ornxlog_detail::logFrom(sender, message, forceStderr, &site))
        ornxremoteevent_detail::send(message.text(), eventType);
}

inline void ORNXLogRemoteEvent(std::nullptr_t, const ORNXLogText& message, bool forceStderr,
                               const QString& eventType, ORNXLogSite site = ORNXLogSite::current())
{
    if (ornxlog_detail::logPlain(message, forceStderr, &site))
        ornxremoteevent_detail::send(message.text(), eventType);
}
