// Takes the bytes of downloaded transport-stream segments, cuts them into 188-byte packets
// (finding the sync byte again after a lost or extra byte), fixes each packet's audio and
// keeps it as a 192-byte packet (four zero bytes, then the packet) for the "/hls/" readers.
//
// Readers keep their own positions in the output (absolute byte counts since the start),
// so several connections each read the whole stream. Already-read packets stay held for
// kRetainedBytes behind the slowest reader, so a reconnecting television can start again a
// little back; the output never holds more than kMaxHeldBytes (a reader left further behind
// moves on to the oldest packet held).
//
// Thread-safety: every operation may be called from any thread (writes come from the
// segment downloads, reads from the server's connection thread).
#pragma once
#include <QByteArray>
#include <cstdint>
#include <memory>

#include "platform/Mutex.h"
#include "server/hls/ORNXTSStreamDecoder.h"

class ORNXHLSTransportStreamHandler {
public:
    static constexpr int kInputPacketSize = 188;
    static constexpr int kOutputPacketSize = 192;
    // Already-read stream kept behind the slowest reader.
    static constexpr uint64_t kRetainedBytes = 2'621'440;
    // The most the output holds: the reader's prefetch goal (5 MiB) plus what is retained,
    // with room for one large segment.
    static constexpr uint64_t kMaxHeldBytes = 32 * 1024 * 1024;

    ORNXHLSTransportStreamHandler() = default;

    void writeData(const QByteArray& bytes);
    // The 192-byte form of one packet, fixed by `decoder`.
    static QByteArray processTSFrame(const QByteArray& packet, ORNXTSStreamDecoder& decoder);

    // The position of the oldest byte held, and one past the newest.
    uint64_t oldestPosition() const;
    uint64_t endPosition() const;
    // Bytes from `position` on (moved up to the oldest held), at most `length`; `position`
    // becomes the position after them.
    QByteArray readDataFromPosition(uint64_t& position, uint64_t length);
    // Drops what lies more than kRetainedBytes behind `slowestPosition`.
    void releaseBefore(uint64_t slowestPosition);
    // Forgets everything: buffers, positions and the decoder's tables.
    void clearData();
    // Bytes dropped to find the sync byte again, in total.
    uint64_t skippedBytes() const;

private:
    void dropFrontLocked(uint64_t count) ORNX_REQUIRES(outputMutex_);

    mutable orv::Mutex inputMutex_;
    QByteArray inputBuffer_ ORNX_GUARDED_BY(inputMutex_);
    std::unique_ptr<ORNXTSStreamDecoder> decoder_ ORNX_GUARDED_BY(inputMutex_) =
        std::make_unique<ORNXTSStreamDecoder>();
    uint64_t skipped_ ORNX_GUARDED_BY(inputMutex_) = 0;

    mutable orv::Mutex outputMutex_;
    QByteArray outputBuffer_ ORNX_GUARDED_BY(outputMutex_);
    uint64_t base_ ORNX_GUARDED_BY(outputMutex_) = 0;  // position of outputBuffer_[0]
};
