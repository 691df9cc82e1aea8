// One transport-stream audio fixer (TSStreamDecoder) for the stream handler.
#pragma once
#include <cstdint>
#include <memory>

#include "server/hls/TSStreamDecoder.h"

class ORNXTSStreamDecoder {
public:
    ORNXTSStreamDecoder() : decoder_(std::make_unique<TSStreamDecoder>()) {}
    // Fixes one 188-byte packet in place.
    void decodePacket(uint8_t* packet) { decoder_->decode(packet); }

private:
    std::unique_ptr<TSStreamDecoder> decoder_;
};
