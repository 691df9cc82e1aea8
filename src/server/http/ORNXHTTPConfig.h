// What the server hands every connection: itself, the document root, the one connection
// thread that all connections share, the worker pool that reads file blocks, and the limits.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>

class ORNXCMAFReaderPositions;
class ORNXConnectionLogFold;
class ORNXHTTPServer;
class ORNXServedFiles;
class QThreadPool;
namespace orv {
class SerialQueue;
}  // namespace orv

struct ORNXHTTPConfig {
    // A header line, a header write and a chunk-framing write must each complete within
    // this time; a kept connection that sends nothing for this long is closed.
    static constexpr int64_t kDefaultLineTimeoutNs = 30'000'000'000;

    std::weak_ptr<ORNXHTTPServer> server;
    QString documentRoot;  // absolute, never "/"; empty: none. Changed on the connection thread only
    std::shared_ptr<orv::SerialQueue> queue;
    std::shared_ptr<QThreadPool> fileReaders;
    std::shared_ptr<ORNXServedFiles> servedFiles;
    std::shared_ptr<ORNXCMAFReaderPositions> cmafReaders;  // televisions' places in "/spiegel"
    int64_t lineTimeoutNs = kDefaultLineTimeoutNs;
    // Which connections' lines are told (connection thread only); none: every line is.
    std::shared_ptr<ORNXConnectionLogFold> logFold;
};
