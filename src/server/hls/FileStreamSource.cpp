#include "server/hls/FileStreamSource.h"

#include <QThread>

#include "ORNXCommon/ORNXLog.h"
#include "platform/Clock.h"

std::unique_ptr<FileStreamSource> FileStreamSource::initwithFile(const QString& path)
{
    std::unique_ptr<FileStreamSource> source(new FileStreamSource());
    source->handle_.setFileName(path);
    if (!source->handle_.open(QIODevice::ReadOnly)) {
        ORNXLogClass("FileStreamSource", QStringLiteral("Cannot open %1").arg(path));
        return nullptr;
    }
    return source;
}

void FileStreamSource::readAppended()
{
    const QByteArray more = handle_.readAll();
    if (!more.isEmpty()) buffer_ += more;
}

QByteArray FileStreamSource::readFullPacket()
{
    return readFullPacket(orv::nowNs() + kMaxWaitNs);
}

QByteArray FileStreamSource::readFullPacket(int64_t giveUpAt)
{
    while (buffer_.size() < kPacketSize) {
        readAppended();
        if (buffer_.size() >= kPacketSize) break;
        if (orv::nowNs() > giveUpAt) return {};
        QThread::usleep(kPollIntervalNs / 1000);
    }
    QByteArray packet = buffer_.left(kPacketSize);
    buffer_.remove(0, kPacketSize);
    return packet;
}

QByteArray FileStreamSource::nextTsPackets(uint64_t maxBytes)
{
    if (firstTime_) {
        // Start at the live end, on the boundary of the packets already written.
        const QByteArray existing = handle_.readAll();
        buffer_ = existing.right(existing.size() % kPacketSize);
        firstTime_ = false;
    }
    // One bound for the whole call: a writer adding a packet just inside it each time must not
    // hold the caller for a bound per packet.
    const int64_t giveUpAt = orv::nowNs() + kMaxWaitNs;
    QByteArray out;
    for (uint64_t count = maxBytes / kPacketSize; count > 0; --count) {
        const QByteArray packet = readFullPacket(giveUpAt);
        if (packet.isEmpty()) break;
        out += packet;
    }
    return out;
}
