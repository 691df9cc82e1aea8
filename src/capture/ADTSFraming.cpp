#include "capture/ADTSFraming.h"

#include <algorithm>

namespace ADTSFraming {

void writeHeader(uint8_t* d, uint32_t frameLength, uint32_t channels)
{
    d[0] = 0xFF;
    d[1] = 0xF9;  // end of the syncword, MPEG-2 identifier, layer 0, no CRC
    // AAC LC, sampling frequency index 4 (44,100 Hz), private bit 0, high channel bit.
    d[2] = uint8_t(0x50 + ((channels >> 2) & 0x01));
    d[3] = uint8_t(((channels & 0x03) << 6) + ((frameLength >> 11) & 0x03));
    d[4] = uint8_t(frameLength >> 3);
    d[5] = uint8_t((frameLength << 5) | 0x1F);  // top five bits of buffer fullness 0x7FF
    d[6] = 0xFC;                                // rest of the buffer fullness, one raw data block
}

std::array<uint8_t, kHeaderSize> header(uint32_t frameLength, uint32_t channels)
{
    std::array<uint8_t, kHeaderSize> h{};
    writeHeader(h.data(), frameLength, channels);
    return h;
}

const std::array<uint8_t, kSilentFrameSize>& silentFrame()
{
    static const std::array<uint8_t, kSilentFrameSize> frame = [] {
        std::array<uint8_t, kSilentFrameSize> f{};
        const uint8_t head[] = {0xFF, 0xF9, 0x50, 0x80, 0x20, 0xBF, 0xFC,   // ADTS header
                                0x21, 0x00, 0x03, 0x40, 0x68, 0x1B, 0xFA};  // raw data block start
        std::copy(std::begin(head), std::end(head), f.begin());
        f[kSilentFrameSize - 1] = 0x38;  // between them 246 zero bytes
        return f;
    }();
    return frame;
}

AudioFormatDescriptionPtr silentFormatDescription(double sampleRate, uint32_t channels)
{
    auto fd = std::make_shared<AudioFormatDescription>();
    fd->stream.sampleRate = sampleRate;
    fd->stream.formatID = kAudioFormatMPEG4AAC;
    fd->stream.framesPerPacket = 1024;
    fd->stream.channelsPerFrame = channels;
    // AudioSpecificConfig 12 10: AAC LC, 44,100 Hz, 2 channels; 128 kbit/s.
    fd->magicCookie = AudioFormatDescription::makeMagicCookie({0x12, 0x10}, 128'000);
    return fd;
}

}  // namespace ADTSFraming
