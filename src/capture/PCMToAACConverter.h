// Converts interleaved 16-bit PCM to AAC LC with libavcodec's "aac" encoder (through
// libswresample to planar float), one AAC packet per 1024 frames. The encoder holds frames
// back and adds priming; each packet's capture time is mapped from its presentation time to
// the capture time of the PCM it encodes, so packets keep the times their PCM had.
// Not thread-safe: one owner thread (the audio manager's queue).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "capture/AudioFormat.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class PCMToAACConverter {
public:
    struct Packet {
        std::vector<uint8_t> data;  // raw AAC (no ADTS header)
        uint64_t captureTimeNs = 0;
    };
    using PacketHandler = std::function<void(Packet&&)>;

    // Samples per AAC packet, and so per PCM chunk.
    static constexpr int kFramesPerPacket = 1024;
    // The encoder's bit rate (bits/s), constant.
    static constexpr int64_t kBitRate = 196'000;

    PCMToAACConverter(double sampleRate, uint32_t channels);
    ~PCMToAACConverter();  // drains what the encoder still holds, unless flush() did
    PCMToAACConverter(const PCMToAACConverter&) = delete;
    PCMToAACConverter& operator=(const PCMToAACConverter&) = delete;

    bool isValid() const { return codec_ != nullptr; }
    // AAC, the rate and channels, 1024 frames per packet, with the encoder's configuration.
    AudioFormatDescriptionPtr formatDescription() const { return formatDescription_; }
    uint32_t channels() const { return channels_; }
    // Bytes of one chunk: 1024 frames of 16-bit samples.
    uint32_t chunkBytes() const { return uint32_t(kFramesPerPacket) * channels_ * 2; }

    // Encodes one chunk of exactly chunkBytes() whose first sample was captured at
    // `captureTimeNs`; hands every packet that comes out to `handler`. Returns 0, or the
    // libav error of the step that failed (the chunk is lost).
    int encodeChunk(const uint8_t* pcm, uint32_t bytes, uint64_t captureTimeNs, const PacketHandler& handler);
    // Drains the packets the encoder still holds; afterwards nothing more can be encoded.
    int flush(const PacketHandler& handler);

private:
    int receivePackets(const PacketHandler& handler);
    uint64_t captureTimeForSamplePosition(int64_t position) const;

    const double sampleRate_;
    const uint32_t channels_;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    AudioFormatDescriptionPtr formatDescription_;
    int64_t nextSamplePosition_ = 0;
    bool flushed_ = false;
    // Sample position of each chunk still inside the encoder, with its capture time.
    struct ChunkTime {
        int64_t position;
        uint64_t captureTimeNs;
    };
    std::deque<ChunkTime> chunkTimes_;
    ChunkTime lastReleased_{0, 0};
    bool haveReleased_ = false;
};
