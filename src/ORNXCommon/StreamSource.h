// Pull interface of a transport-stream source (the mirroring engine adopts it; the HTTP
// server's live-screen reader pulls through it).
#pragma once
#include <QByteArray>
#include <cstdint>
#include <optional>

class StreamSource {
public:
    virtual ~StreamSource() = default;

    // The next whole 188-byte packets, at most `maxBytes` bytes. Required.
    virtual QByteArray nextTsPackets(uint64_t maxBytes) = 0;

    // Optional: copies packets into `buffer` (capacity bytes) and stores the start PTS; the
    // number of bytes written, or std::nullopt when the source does not implement it.
    virtual std::optional<uint32_t> deliverTSDataTo(uint8_t* buffer, uint32_t capacity, uint64_t* startPTS)
    {
        return std::nullopt;
    }
    // Optional: clears the segment state before HLS streaming starts. false: not implemented.
    virtual bool HLSInitialClear() { return false; }
};
