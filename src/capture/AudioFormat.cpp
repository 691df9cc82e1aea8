#include "capture/AudioFormat.h"

namespace {
// Tags of the MPEG-4 descriptors in an elementary-stream descriptor.
constexpr uint8_t kESDescriptorTag = 0x03;
constexpr uint8_t kDecoderConfigTag = 0x04;
constexpr uint8_t kDecoderSpecificInfoTag = 0x05;
constexpr uint8_t kSLConfigTag = 0x06;
constexpr uint8_t kObjectTypeMPEG4Audio = 0x40;
constexpr uint8_t kStreamTypeAudio = 0x15;     // stream type 5 (audio) << 2 | reserved bit 1
constexpr uint32_t kDecoderBufferSize = 6144;  // bytes; the largest stereo AAC frame

void appendLength(std::vector<uint8_t>& out, uint32_t length)
{
    // Four-byte form: three continuation bytes, then the low seven bits.
    out.push_back(uint8_t(0x80 | ((length >> 21) & 0x7F)));
    out.push_back(uint8_t(0x80 | ((length >> 14) & 0x7F)));
    out.push_back(uint8_t(0x80 | ((length >> 7) & 0x7F)));
    out.push_back(uint8_t(length & 0x7F));
}
void appendBE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Reads a descriptor's header at `pos`; returns false when it runs past the end.
bool readDescriptor(const std::vector<uint8_t>& d, size_t& pos, uint8_t& tag, uint32_t& length)
{
    if (pos >= d.size()) return false;
    tag = d[pos++];
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= d.size()) return false;
        const uint8_t b = d[pos++];
        length = (length << 7) | (b & 0x7F);
        if (!(b & 0x80)) return pos + length <= d.size();
    }
    return false;
}
}  // namespace

AudioStreamDescription AudioStreamDescription::pcm16(double sampleRate, uint32_t channels)
{
    AudioStreamDescription d;
    d.sampleRate = sampleRate;
    d.formatID = kAudioFormatLinearPCM;
    d.formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    d.bytesPerPacket = 2 * channels;
    d.framesPerPacket = 1;
    d.bytesPerFrame = 2 * channels;
    d.channelsPerFrame = channels;
    d.bitsPerChannel = 16;
    return d;
}

bool AudioStreamDescription::isPCM16() const
{
    return formatID == kAudioFormatLinearPCM && bitsPerChannel == 16 &&
           !(formatFlags & kAudioFormatFlagIsFloat) && channelsPerFrame > 0 &&
           bytesPerFrame == 2 * channelsPerFrame;
}

std::vector<uint8_t> AudioFormatDescription::audioSpecificConfig() const
{
    const auto& d = magicCookie;
    size_t pos = 0;
    uint8_t tag = 0;
    uint32_t length = 0;
    if (!readDescriptor(d, pos, tag, length) || tag != kESDescriptorTag || pos + 3 > d.size()) return {};
    pos += 3;  // ES id, flags
    if (!readDescriptor(d, pos, tag, length) || tag != kDecoderConfigTag || pos + 13 > d.size()) return {};
    pos += 13;  // object type, stream type, buffer size, max and average bit rate
    if (!readDescriptor(d, pos, tag, length) || tag != kDecoderSpecificInfoTag) return {};
    return std::vector<uint8_t>(d.begin() + long(pos), d.begin() + long(pos + length));
}

std::vector<uint8_t> AudioFormatDescription::makeMagicCookie(const std::vector<uint8_t>& config,
                                                             uint32_t bitRate)
{
    const uint32_t specificInfoLength = uint32_t(config.size());
    const uint32_t decoderConfigLength = 13 + 5 + specificInfoLength;
    const uint32_t esLength = 3 + 5 + decoderConfigLength + 5 + 1;
    std::vector<uint8_t> out;
    out.push_back(kESDescriptorTag);
    appendLength(out, esLength);
    out.insert(out.end(), {0x00, 0x00, 0x00});  // ES id 0, no flags
    out.push_back(kDecoderConfigTag);
    appendLength(out, decoderConfigLength);
    out.push_back(kObjectTypeMPEG4Audio);
    out.push_back(kStreamTypeAudio);
    out.push_back(uint8_t(kDecoderBufferSize >> 16));
    out.push_back(uint8_t(kDecoderBufferSize >> 8));
    out.push_back(uint8_t(kDecoderBufferSize));
    appendBE32(out, bitRate);
    appendBE32(out, bitRate);
    out.push_back(kDecoderSpecificInfoTag);
    appendLength(out, specificInfoLength);
    out.insert(out.end(), config.begin(), config.end());
    out.push_back(kSLConfigTag);
    appendLength(out, 1);
    out.push_back(0x02);  // predefined SL configuration for MP4 files
    return out;
}
