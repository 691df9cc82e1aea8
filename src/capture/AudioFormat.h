// Descriptions of audio streams: the layout of PCM or AAC data (a stream description) and
// the format of an AAC stream as the muxer needs it (a format description with its
// elementary-stream descriptor, the "magic cookie").
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// Four-character format ids of audio data.
constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}
constexpr uint32_t kAudioFormatLinearPCM = fourCC('l', 'p', 'c', 'm');
constexpr uint32_t kAudioFormatMPEG4AAC = fourCC('a', 'a', 'c', ' ');
constexpr uint32_t kAudioFormatMPEG4AAC_ELD_SBR = fourCC('a', 'a', 'c', 'f');

// Format flags of PCM data.
constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;

struct AudioStreamDescription {
    double sampleRate = 0;
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;

    // Interleaved signed 16-bit PCM, the form the audio pipeline converts to AAC.
    static AudioStreamDescription pcm16(double sampleRate, uint32_t channels);
    bool isPCM16() const;
};

struct AudioFormatDescription {
    AudioStreamDescription stream;
    // MPEG-4 elementary-stream descriptor (tag 0x03) holding the decoder configuration and
    // the AudioSpecificConfig; empty when unknown.
    std::vector<uint8_t> magicCookie;

    // The AudioSpecificConfig inside the cookie (the muxer's codec extradata); empty if none.
    std::vector<uint8_t> audioSpecificConfig() const;
    // A cookie with the layout of the system's own encoder: four-byte length fields,
    // ES id 0, object type 0x40, a 6144-byte buffer, the bit rates, the config, SL 2.
    static std::vector<uint8_t> makeMagicCookie(const std::vector<uint8_t>& audioSpecificConfig,
                                                uint32_t bitRate);
};
using AudioFormatDescriptionPtr = std::shared_ptr<const AudioFormatDescription>;
