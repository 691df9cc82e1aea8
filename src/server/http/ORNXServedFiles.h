// The files the HTTP server may serve: each registered by its resolved path (symlinks
// followed) when a URL is made for it, until its playback ends or the server stops.
// Requests for anything else are refused, whatever lies in the document root.
//
// Thread-safe.
#pragma once
#include <QString>
#include <deque>

#include "platform/Mutex.h"

class ORNXServedFiles {
public:
    // A session plays a handful of files; the cap keeps a host that registers without end
    // from growing the list (the oldest registration goes first).
    static constexpr size_t kMaxRegisteredFiles = 64;

    // The path with symlinks resolved; for a file that does not exist yet, its resolved
    // folder and its name. Empty when the path is not absolute.
    static QString resolvedPath(const QString& path);

    void registerPath(const QString& path);
    void unregisterPath(const QString& path);
    // Playback ended: forget every registration but the newest (the item that may be
    // starting now).
    void unregisterAllButNewest();
    void clear();
    // `resolved` must already be resolved (resolvedPath()).
    bool containsResolved(const QString& resolved) const;
    size_t count() const;

private:
    mutable orv::Mutex mutex_;
    std::deque<QString> paths_ ORNX_GUARDED_BY(mutex_);  // oldest first
};
