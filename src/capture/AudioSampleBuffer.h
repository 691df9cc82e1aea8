// One buffer of captured sound with its host-clock time, and the interface that takes such
// buffers (the audio pipeline; the capture or a synthetic source pushes into it).
#pragma once
#include <QByteArray>
#include <cstdint>

#include "capture/AudioFormat.h"

struct AudioSampleBuffer {
    // Interleaved PCM (see `description`) or one AAC packet without ADTS header. QByteArray
    // shares its bytes on copy, so a buffer moves between threads without copying.
    QByteArray data;
    uint64_t presentationTimeNs = 0;  // host-clock time of the first sample
    AudioStreamDescription description;
    // The stream's format description (AAC input); none for PCM.
    AudioFormatDescriptionPtr formatDescription;

    bool isValid() const { return !data.isEmpty() && description.formatID != 0; }
};

class AudioSampleReceiver {
public:
    virtual ~AudioSampleReceiver() = default;
    // May be called on any thread; never blocks.
    virtual void deliverAudioSample(const AudioSampleBuffer& sample) = 0;
};
