#include "server/hls/DataBuffer.h"

#include <algorithm>
#include <cstring>

// Blocks carry absolute starts in a running numbering (base_ .. base_ + length); the logical
// offsets callers use are relative to base_, so dropping from the front only moves base_.

namespace {
// The block as kept: shared as it came when its allocation holds little more than its bytes,
// else a tight copy. A host may hand out a few kilobytes that share a much larger allocation
// (376,000 bytes behind 4 KB of data, say); kept as they came, the byte limit of the buffer
// would bound nothing. Bytes that do not own their memory are copied as well.
QByteArray tight(QByteArray data)
{
    const qsizetype allocated = data.data_ptr().constAllocatedCapacity();  // shared: no detach
    if (allocated >= data.size() && allocated - data.size() <= data.size() / 4) return data;
    return QByteArray(data.constData(), data.size());
}
}  // namespace

void DataBuffer::appendData(const QByteArray& data)
{
    if (data.isEmpty()) return;
    QByteArray kept = tight(data);  // copied, when it is, outside the lock
    orv::MutexLock lock(mutex_);
    const uint64_t end = base_ + length_.load(std::memory_order_relaxed);
    blocks_.push_back(Block{end, std::move(kept)});
    length_.fetch_add(static_cast<uint64_t>(data.size()), std::memory_order_release);
}

void DataBuffer::clear()
{
    orv::MutexLock lock(mutex_);
    base_ += length_.load(std::memory_order_relaxed);
    blocks_.clear();
    length_.store(0, std::memory_order_release);
}

void DataBuffer::clearUntil(uint64_t offset)
{
    orv::MutexLock lock(mutex_);
    const uint64_t held = length_.load(std::memory_order_relaxed);
    offset = std::min(offset, held);
    const uint64_t newBase = base_ + offset;
    while (!blocks_.empty()) {
        const Block& front = blocks_.front();
        if (front.start + static_cast<uint64_t>(front.bytes.size()) > newBase) break;
        blocks_.pop_front();
    }
    base_ = newBase;
    length_.store(held - offset, std::memory_order_release);
}

size_t DataBuffer::blockIndexFor(uint64_t absolute) const
{
    // Blocks are sorted by start; find the last one that starts at or before `absolute`.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), absolute,
                               [](uint64_t value, const Block& block) { return value < block.start; });
    return static_cast<size_t>(std::distance(blocks_.begin(), it)) - 1;
}

QByteArray DataBuffer::subdataWithRange(uint64_t location, uint64_t length) const
{
    orv::MutexLock lock(mutex_);
    const uint64_t held = length_.load(std::memory_order_relaxed);
    if (location >= held || length == 0) return {};
    length = std::min(length, held - location);
    uint64_t absolute = base_ + location;
    size_t index = blockIndexFor(absolute);
    const Block& first = blocks_[index];
    // The common case: the whole range lies in one block, shared without a copy when it is
    // the whole block.
    const uint64_t inFirst = absolute - first.start;
    if (inFirst + length <= static_cast<uint64_t>(first.bytes.size())) {
        if (inFirst == 0 && length == static_cast<uint64_t>(first.bytes.size())) return first.bytes;
        return first.bytes.mid(static_cast<qsizetype>(inFirst), static_cast<qsizetype>(length));
    }
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    char* dst = out.data();
    uint64_t remaining = length;
    while (remaining > 0 && index < blocks_.size()) {
        const Block& block = blocks_[index];
        const uint64_t from = absolute - block.start;
        const uint64_t take = std::min(remaining, static_cast<uint64_t>(block.bytes.size()) - from);
        std::memcpy(dst, block.bytes.constData() + from, take);
        dst += take;
        absolute += take;
        remaining -= take;
        ++index;
    }
    return out;
}
