// A transport-stream source that reads 188-byte packets from a file another writer keeps
// growing. It starts at the live end of the file (on the packet boundary of what is already
// written) and waits for the file to grow, at most kMaxWaitNs per call.
//
// Blocks its caller while it waits: never call it on the HTTP connection thread.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

#include "ORNXCommon/StreamSource.h"

class FileStreamSource : public StreamSource {
public:
    static constexpr int kPacketSize = 188;
    // How often the file is looked at while waiting for it to grow.
    static constexpr int64_t kPollIntervalNs = 1'000'000;
    // A writer that has produced nothing for this long has stopped; the call returns what
    // whole packets it has rather than waiting for ever.
    static constexpr int64_t kMaxWaitNs = 5'000'000'000;

    // nullptr when the file cannot be opened.
    static std::unique_ptr<FileStreamSource> initwithFile(const QString& path);

    // Whole packets, at most maxBytes; fewer when kMaxWaitNs pass in the call before they arrive.
    QByteArray nextTsPackets(uint64_t maxBytes) override;
    // The next packet; empty when the writer stalled for kMaxWaitNs.
    QByteArray readFullPacket();
    qsizetype bufferedBytes() const { return buffer_.size(); }

private:
    FileStreamSource() = default;
    void readAppended();
    // The next packet; empty when none is complete at `giveUpAt` (Clock time).
    QByteArray readFullPacket(int64_t giveUpAt);

    QFile handle_;
    QByteArray buffer_;
    bool firstTime_ = true;
};
