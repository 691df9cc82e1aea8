#include "server/hls/ORNXHLSTransportStreamHandler.h"

#include <algorithm>

#include "ORNXCommon/ORNXLog.h"

namespace {
constexpr char kSync = char(TSStreamDecoder::kSyncByte);
constexpr int kPacket = ORNXHLSTransportStreamHandler::kInputPacketSize;
}  // namespace

QByteArray ORNXHLSTransportStreamHandler::processTSFrame(const QByteArray& packet,
                                                         ORNXTSStreamDecoder& decoder)
{
    QByteArray out(kOutputPacketSize - kInputPacketSize, '\0');
    out += packet;
    decoder.decodePacket(reinterpret_cast<uint8_t*>(out.data()) + (kOutputPacketSize - kInputPacketSize));
    return out;
}

void ORNXHLSTransportStreamHandler::writeData(const QByteArray& bytes)
{
    orv::MutexLock input(inputMutex_);
    inputBuffer_ += bytes;
    QByteArray packets;
    qsizetype pos = 0;
    const qsizetype size = inputBuffer_.size();
    while (size - pos >= kPacket) {
        // A packet is taken when the next one starts with a sync byte too (or the data ends
        // with it); otherwise a byte was lost or added, and the next sync byte that a second
        // one follows a packet later starts the next packet.
        if (inputBuffer_.at(pos) == kSync &&
            (size - pos == kPacket || inputBuffer_.at(pos + kPacket) == kSync)) {
            packets += processTSFrame(inputBuffer_.mid(pos, kPacket), *decoder_);
            pos += kPacket;
            continue;
        }
        qsizetype next = pos + 1;
        while (next < size && !(inputBuffer_.at(next) == kSync &&
                                (next + kPacket >= size || inputBuffer_.at(next + kPacket) == kSync)))
            ++next;
        skipped_ += uint64_t(next - pos);
        ORNXLog(this, QStringLiteral("Lost transport-stream sync; skipped %1 bytes").arg(next - pos));
        pos = next;
    }
    inputBuffer_.remove(0, pos);
    if (packets.isEmpty()) return;
    orv::MutexLock output(outputMutex_);
    outputBuffer_ += packets;
    if (uint64_t(outputBuffer_.size()) > kMaxHeldBytes)
        dropFrontLocked(uint64_t(outputBuffer_.size()) - kMaxHeldBytes);
}

uint64_t ORNXHLSTransportStreamHandler::oldestPosition() const
{
    orv::MutexLock output(outputMutex_);
    return base_;
}

uint64_t ORNXHLSTransportStreamHandler::endPosition() const
{
    orv::MutexLock output(outputMutex_);
    return base_ + uint64_t(outputBuffer_.size());
}

QByteArray ORNXHLSTransportStreamHandler::readDataFromPosition(uint64_t& position, uint64_t length)
{
    orv::MutexLock output(outputMutex_);
    if (position < base_) {
        ORNXLog(this, QStringLiteral("A reader fell %1 bytes behind the oldest packet held; it moves on")
                          .arg(base_ - position));
        position = base_;
    }
    const uint64_t end = base_ + uint64_t(outputBuffer_.size());
    if (position >= end) return {};
    const uint64_t count = std::min(length, end - position);
    const QByteArray bytes = outputBuffer_.mid(qsizetype(position - base_), qsizetype(count));
    position += count;
    return bytes;
}

void ORNXHLSTransportStreamHandler::releaseBefore(uint64_t slowestPosition)
{
    orv::MutexLock output(outputMutex_);
    if (slowestPosition <= base_ + kRetainedBytes) return;
    const uint64_t drop = std::min(slowestPosition - kRetainedBytes - base_, uint64_t(outputBuffer_.size()));
    // Whole packets only, so every held position stays on a packet boundary.
    dropFrontLocked(drop - drop % kOutputPacketSize);
}

void ORNXHLSTransportStreamHandler::dropFrontLocked(uint64_t count)
{
    count -= count % kOutputPacketSize;
    outputBuffer_.remove(0, qsizetype(count));
    base_ += count;
}

void ORNXHLSTransportStreamHandler::clearData()
{
    orv::MutexLock input(inputMutex_);
    inputBuffer_.clear();
    decoder_ = std::make_unique<ORNXTSStreamDecoder>();
    orv::MutexLock output(outputMutex_);
    base_ += uint64_t(outputBuffer_.size());
    outputBuffer_.clear();
}

uint64_t ORNXHLSTransportStreamHandler::skippedBytes() const
{
    orv::MutexLock input(inputMutex_);
    return skipped_;
}
