// The "Range" request header, parsed against a body length.
#pragma once
#include <QString>
#include <cstdint>
#include <vector>

struct ORNXHTTPByteRange {
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t end() const { return start + length; }  // one past the last byte
    bool operator==(const ORNXHTTPByteRange&) const = default;
};

class ORNXHTTPByteRanges {
public:
    // The ranges of `rangeHeader` for a body of `contentLength` bytes, sorted by start; empty
    // when the header is not a byte-range request, any item fails to parse or lies outside the
    // body, or two ranges overlap (the whole body is then sent).
    //   "N" -> (N, 1); "-N" -> the last N bytes; "A-" -> from A to the end; "A-B" -> A..B.
    static std::vector<ORNXHTTPByteRange> parseRangeRequest(const QString& rangeHeader,
                                                            uint64_t contentLength);
    // "first-last" of a range ("%qu-%qu").
    static QString rangeText(const ORNXHTTPByteRange& range);
};
