#include "platform/BinaryPlistCheck.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orv {

namespace {

// The header "bplist00" and the trailer that ends every binary property list.
constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;
// Object markers (high nibble) used here.
constexpr uint8_t kMarkerInt = 0x1;
constexpr uint8_t kMarkerData = 0x4;
constexpr uint8_t kMarkerAsciiString = 0x5;
constexpr uint8_t kMarkerUtf16String = 0x6;
constexpr uint8_t kMarkerArray = 0xA;
constexpr uint8_t kMarkerSet = 0xC;
constexpr uint8_t kMarkerDict = 0xD;
// Nodes a binary list may expand to whatever its size: tools that write a repeated container
// once (Python's plistlib) expand somewhat, while a made-up list that shares containers level
// by level would expand to billions. A million nodes read in well under a second.
constexpr uint64_t kMinNodeBudget = 1u << 20;
// Bytes of text and data a binary list may expand to. Read without sharing, every such byte
// lies in the list once, so the list's own size is the bound, as it is for nodes; sharing is
// allowed the same slack as nodes: the million-node budget at 32 bytes of text each, about
// what a key or a short string holds. Beyond that a few hundred kilobytes that refer to one
// data object over and over would fill hundreds of megabytes.
constexpr uint64_t kMinByteBudget = kMinNodeBudget * 32;

class Reader {
public:
    explicit Reader(const QByteArray& data)
        : bytes_(reinterpret_cast<const uint8_t*>(data.constData())), size_(uint64_t(data.size()))
    {
    }

    // Big-endian unsigned integer of `width` (1..8) bytes at `offset`.
    bool readUInt(uint64_t offset, unsigned width, uint64_t* value) const
    {
        if (width < 1 || width > 8 || !inside(offset, width)) return false;
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) v = (v << 8) | bytes_[offset + i];
        *value = v;
        return true;
    }

    bool inside(uint64_t offset, uint64_t length) const
    {
        return offset <= size_ && length <= size_ - offset;
    }
    uint8_t at(uint64_t offset) const { return bytes_[offset]; }
    uint64_t size() const { return size_; }

    // The element count of the object at `offset` and where its contents start.
    bool count(uint64_t offset, uint64_t* count, uint64_t* contents) const
    {
        if (!inside(offset, 1)) return false;
        const uint8_t info = at(offset) & 0x0F;
        if (info != 0x0F) {
            *count = info;
            *contents = offset + 1;
            return true;
        }
        // The count follows as an integer object of 1, 2, 4 or 8 bytes.
        if (!inside(offset + 1, 1) || (at(offset + 1) >> 4) != kMarkerInt) return false;
        const unsigned width = 1u << (at(offset + 1) & 0x0F);
        if (width > 8 || !readUInt(offset + 2, width, count)) return false;
        *contents = offset + 2 + width;
        return true;
    }

private:
    const uint8_t* bytes_;
    uint64_t size_;
};

bool fail(QString* reason, const char* text)
{
    if (reason) *reason = QString::fromLatin1(text);
    return false;
}

}  // namespace

namespace BinaryPlistCheck {

bool keysAreSafe(const QByteArray& data, QString* reason)
{
    const Reader r(data);
    if (r.size() < uint64_t(kHeaderSize + kTrailerSize))
        return fail(reason, "binary property list too short");
    const uint64_t trailer = r.size() - kTrailerSize;
    const unsigned offsetSize = r.at(trailer + 6);
    const unsigned refSize = r.at(trailer + 7);
    uint64_t objectCount = 0, tableOffset = 0;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 ||
        !r.readUInt(trailer + 8, 8, &objectCount) || !r.readUInt(trailer + 24, 8, &tableOffset))
        return fail(reason, "bad binary property list trailer");
    if (objectCount == 0 || tableOffset < uint64_t(kHeaderSize) || objectCount > r.size() ||
        !r.inside(tableOffset, objectCount * offsetSize) || tableOffset + objectCount * offsetSize > trailer)
        return fail(reason, "bad binary property list offset table");

    auto objectOffset = [&](uint64_t ref, uint64_t* offset) {
        return ref < objectCount && r.readUInt(tableOffset + ref * offsetSize, offsetSize, offset) &&
               *offset >= uint64_t(kHeaderSize) && *offset < tableOffset;
    };
    auto keyIsSafe = [&](uint64_t ref) {
        uint64_t offset = 0, length = 0, contents = 0;
        if (!objectOffset(ref, &offset) || !r.count(offset, &length, &contents)) return false;
        const uint8_t type = r.at(offset) >> 4;
        if (type == kMarkerAsciiString) {
            if (!r.inside(contents, length)) return false;
            for (uint64_t i = 0; i < length; ++i)
                if (r.at(contents + i) == 0) return false;
            return true;
        }
        if (type == kMarkerUtf16String) {
            if (length > r.size() / 2 || !r.inside(contents, length * 2)) return false;
            for (uint64_t i = 0; i < length; ++i)
                if (r.at(contents + 2 * i) == 0 && r.at(contents + 2 * i + 1) == 0) return false;
            return true;
        }
        return false;  // keys are strings
    };

    for (uint64_t index = 0; index < objectCount; ++index) {
        uint64_t offset = 0;
        if (!objectOffset(index, &offset)) return fail(reason, "bad binary property list object offset");
        if ((r.at(offset) >> 4) != kMarkerDict) continue;
        uint64_t entries = 0, contents = 0;
        if (!r.count(offset, &entries, &contents) || entries > r.size() ||
            !r.inside(contents, entries * refSize))
            return fail(reason, "bad binary property list dictionary");
        for (uint64_t i = 0; i < entries; ++i) {
            uint64_t keyRef = 0;
            if (!r.readUInt(contents + i * refSize, refSize, &keyRef) || !keyIsSafe(keyRef))
                return fail(reason, "binary property list dictionary with an unreadable key");
        }
    }
    return true;
}

bool treeIsBounded(const QByteArray& data, int maxDepth, QString* reason)
{
    const Reader r(data);
    if (r.size() < uint64_t(kHeaderSize + kTrailerSize))
        return fail(reason, "binary property list too short");
    const uint64_t trailer = r.size() - kTrailerSize;
    const unsigned offsetSize = r.at(trailer + 6);
    const unsigned refSize = r.at(trailer + 7);
    uint64_t objectCount = 0, topObject = 0, tableOffset = 0;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 ||
        !r.readUInt(trailer + 8, 8, &objectCount) || !r.readUInt(trailer + 16, 8, &topObject) ||
        !r.readUInt(trailer + 24, 8, &tableOffset))
        return fail(reason, "bad binary property list trailer");
    if (objectCount == 0 || objectCount > r.size() || !r.inside(tableOffset, objectCount * offsetSize))
        return fail(reason, "bad binary property list offset table");
    if (topObject >= objectCount) return fail(reason, "bad binary property list top object");

    // Walks the tree as the reader will build it, one node per reference followed. A list
    // whose objects are each referred to once has fewer nodes than bytes (every reference
    // takes at least one byte); more means shared containers, which the reader builds once
    // per reference.
    const uint64_t maxNodes = std::max<uint64_t>(r.size(), kMinNodeBudget);
    const uint64_t maxBytes = std::max<uint64_t>(r.size(), kMinByteBudget);
    uint64_t nodes = 1;
    uint64_t bytes = 0;
    std::vector<bool> onPath(objectCount, false);
    struct Frame {
        uint64_t index;
        uint64_t refs;      // where its references start
        uint64_t refCount;  // how many
        uint64_t next;      // the next reference to follow
    };
    std::vector<Frame> path;

    // Puts a container on the path; a plain value needs nothing more.
    auto enter = [&](uint64_t index) {
        uint64_t offset = 0;
        if (!r.readUInt(tableOffset + index * offsetSize, offsetSize, &offset) || !r.inside(offset, 1))
            return fail(reason, "bad binary property list object offset");
        const uint8_t type = r.at(offset) >> 4;
        if (type == kMarkerData || type == kMarkerAsciiString || type == kMarkerUtf16String) {
            // Counted as the list holds them; a length that runs past the end is left to the
            // reader, which refuses it.
            uint64_t length = 0, contents = 0;
            if (r.count(offset, &length, &contents)) {
                bytes += std::min(length, r.size()) * (type == kMarkerUtf16String ? 2 : 1);
                if (bytes > maxBytes) return fail(reason, "binary property list expands far beyond its size");
            }
            return true;
        }
        if (type != kMarkerArray && type != kMarkerSet && type != kMarkerDict) return true;
        uint64_t count = 0, contents = 0;
        if (!r.count(offset, &count, &contents) || count > r.size())
            return fail(reason, "bad binary property list container");
        const uint64_t refCount = type == kMarkerDict ? count * 2 : count;  // keys, then values
        if (!r.inside(contents, refCount * refSize))
            return fail(reason, "bad binary property list container");
        if (onPath[index]) return fail(reason, "binary property list contains itself");
        if (path.size() >= size_t(maxDepth)) return fail(reason, "binary property list nested too deeply");
        onPath[index] = true;
        path.push_back(Frame{index, contents, refCount, 0});
        return true;
    };

    if (!enter(topObject)) return false;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.refCount) {
            onPath[frame.index] = false;
            path.pop_back();
            continue;
        }
        uint64_t child = 0;
        if (!r.readUInt(frame.refs + frame.next * refSize, refSize, &child) || child >= objectCount)
            return fail(reason, "bad binary property list reference");
        ++frame.next;
        if (++nodes > maxNodes) return fail(reason, "binary property list expands far beyond its size");
        if (!enter(child)) return false;  // may move `frame`; not used after this
    }
    return true;
}

}  // namespace BinaryPlistCheck

}  // namespace orv
