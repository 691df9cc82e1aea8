// The process-wide registry of stream contexts, by context id.
//
// Ids are 40 lower-case hex digits (SHA-1 of the playlist URL, the time and a counter).
// Every operation may be called from any thread (the playback task on the main thread, the
// HTTP responses on the server's connection thread).
//
// Lifetime rules: closing an id closes that context only. Only one screen is mirrored at a
// time, so creating a mirror context closes the older mirror contexts; and a mirror context
// that no connection has read for kIdleContextTimeoutNs is closed by closeIdleContexts(),
// which the HTTP server's housekeeping calls.
#pragma once
#include <QString>
#include <QUrl>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/Mutex.h"

class ORNXHLSClientContext;
class ORNXRendererDevice;

class ORNXHLSClient {
public:
    // A television that lost its connection reconnects within seconds, and one that was just
    // handed the URL connects within a minute; a mirror context nobody has read for five
    // minutes belongs to a session that has ended.
    static constexpr int64_t kIdleContextTimeoutNs = 300'000'000'000;

    static ORNXHLSClient& sharedClient();
    ORNXHLSClient() = default;
    ORNXHLSClient(const ORNXHLSClient&) = delete;
    ORNXHLSClient& operator=(const ORNXHLSClient&) = delete;

    // A new registered context for the URL; its renderer alias comes from the capability
    // database for `device` (which may be null).
    std::shared_ptr<ORNXHLSClientContext> createContextWithPlaylistURL(
        const QUrl& playlistURL, const std::shared_ptr<ORNXRendererDevice>& device);
    std::shared_ptr<ORNXHLSClientContext> contextWithID(const QString& contextID) const;
    // Closes and removes the context with that id; an unknown id changes nothing.
    void closeContextWithID(const QString& contextID);
    // The id for `context`: SHA-1 of its URL, the time (seconds since 2001, six decimals)
    // and the counter.
    static QString generateIDForContext(const ORNXHLSClientContext& context, int64_t counter);

    // Closes every mirror context that has been idle too long (see the header comment).
    void closeIdleContexts();
    size_t contextCount() const;

private:
    void addContext(const std::shared_ptr<ORNXHLSClientContext>& context);

    mutable orv::Mutex mutex_;
    std::map<QString, std::shared_ptr<ORNXHLSClientContext>> contexts_ ORNX_GUARDED_BY(mutex_);
};
