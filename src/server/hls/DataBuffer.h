// The byte buffer behind a stream context's shared live stream: bytes appended at the end,
// copied out by range, and dropped from the front once every reader has passed them.
//
// Appended blocks are kept as they came when their allocation fits them, else as a tight copy,
// so the bytes held bound the memory held (no copy on a trim); a read copies only the range
// it asks for. Each operation takes the buffer's own lock; length() is an
// atomic read without it.
#pragma once
#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <deque>

#include "platform/Mutex.h"

class DataBuffer {
public:
    DataBuffer() = default;
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    void appendData(const QByteArray& data);
    // Drops every byte; length() becomes 0.
    void clear();
    // Keeps only the bytes from `offset` to the end. An offset past the end drops everything
    // (a caller's mistake must not corrupt the buffer).
    void clearUntil(uint64_t offset);
    // A copy of [location, location + length), clipped to the bytes held.
    QByteArray subdataWithRange(uint64_t location, uint64_t length) const;
    uint64_t length() const { return length_.load(std::memory_order_acquire); }

private:
    struct Block {
        uint64_t start;  // offset of the block's first byte in the logical buffer
        QByteArray bytes;
    };
    // Index of the block holding `offset` (offset < length).
    size_t blockIndexFor(uint64_t offset) const ORNX_REQUIRES(mutex_);

    mutable orv::Mutex mutex_;
    std::deque<Block> blocks_ ORNX_GUARDED_BY(mutex_);
    // Logical offset 0 lies `base_` bytes into the block sequence's own numbering.
    uint64_t base_ ORNX_GUARDED_BY(mutex_) = 0;
    std::atomic<uint64_t> length_{0};  // changed under the lock, read without it
};
