// Records one capture device of the sound server (the virtual device's monitor) as
// interleaved signed 16-bit stereo PCM at 44.1 kHz, the form the audio pipeline encodes,
// stamped with host-clock times on one continuous time line (AudioCaptureTimeline). Buffers are handed to
// the handler on the capture's own thread ("OrvantideAudioCaptureSerialQueue"); the handler must not block.
#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "capture/AudioCaptureTimeline.h"
#include "capture/AudioSampleBuffer.h"

class PulseAudioConnection;
struct pa_stream;
struct pa_operation;

class PulseAudioCapture {
public:
    using Handler = std::function<void(const AudioSampleBuffer&)>;
    // The recording ended by itself: the sound server went away (restarted, crashed) or ended
    // it (the source was removed). Called once, on the capture's thread, with the reason; the
    // capture delivers nothing more and is to be destroyed on another thread.
    using LostHandler = std::function<void(const QString& reason)>;

    // None (logged) when the server cannot be reached or the source cannot be recorded.
    static std::unique_ptr<PulseAudioCapture> start(const QString& sourceName, Handler handler,
                                                    LostHandler lostHandler = {});
    // Stops recording; no handler call runs after it returns (nor a lost report: our own end
    // is no loss). Not on the capture's thread.
    ~PulseAudioCapture();
    PulseAudioCapture(const PulseAudioCapture&) = delete;
    PulseAudioCapture& operator=(const PulseAudioCapture&) = delete;

    static constexpr uint32_t kSampleRate = 44'100;
    static constexpr uint32_t kChannels = 2;
    // Buffers of about 20 ms: short enough for lip sync, long enough to keep wake-ups rare.
    static constexpr uint32_t kFragmentMs = 20;

private:
    PulseAudioCapture(std::unique_ptr<PulseAudioConnection> connection, Handler handler,
                      LostHandler lostHandler);
    static void onRead(pa_stream* stream, size_t bytes, void* userdata);
    static void onStreamState(pa_stream* stream, void* userdata);
    // From here on a loss of the server or of the recording is reported.
    void watchForLoss(const QString& sourceName);
    void reportLost(const QString& reason);
    // A sink renders ahead in blocks of the latency its listeners asked for, and takes a new
    // request only when its current block is over: an idle null sink works in 2 s blocks, so
    // its monitor would stay silent for up to 2 s after recording starts and then hand over
    // sound out of time. Suspending and resuming the monitored sink starts it afresh at the
    // latency this recording asked for.
    // Only on PulseAudio itself (see isPipeWire).
    void restartMonitoredSink(const QString& sourceName);
    // Whether the server is PipeWire's PulseAudio service (pipewire-pulse).
    bool isPipeWire();
    void read();
    // After a pause in the sound (the server or this process stood still) the server's last
    // timing report is out of date: a fresh one is asked for, and the reading waits for it
    // (the sound stays with the server meanwhile) so that what comes is placed by it. True
    // while it waits.
    bool waitForTimingAfterPause(int64_t nowNs);
    static void onTimingUpdated(pa_stream* stream, int success, void* userdata);
    // How many frames were heard after the first of the `bytes` about to be read.
    uint64_t framesBehind(size_t bytes) const;
    uint64_t framesReadableBehind(size_t bytes) const;

    std::unique_ptr<PulseAudioConnection> connection_;
    Handler handler_;
    const LostHandler lostHandler_;
    std::atomic<bool> lostReported_{false};
    QString sourceName_;
    pa_stream* stream_ = nullptr;
    // On the capture thread only (read after the loop's thread stopped).
    AudioCaptureTimeline timeline_{kSampleRate};
    uint64_t framesSkipped_ = 0;  // sound dropped because it ran ahead of the clock
    int64_t lastReadNs_ = 0;      // when the last buffer was read (0: none yet, or a pause answered)
    pa_operation* timingUpdate_ = nullptr;  // the timing report asked for after a pause
    int64_t timingAskedNs_ = 0;
    bool timingAfterPause_ = false;  // the report came: the next buffer is placed by it
    // How long the reading waits for the report after a pause: a server answers within
    // milliseconds, a busy one in tens; one that does not is waited for no longer than the
    // time line would hold a lag without it.
    static constexpr int64_t kTimingWaitNs = AudioCaptureTimeline::kLagHoldNs;
    int64_t timingAnsweredNs_ = 0;  // when the report came (0: none awaited)
    // How long after the report the reading still waits: a buffer's time, for what the server
    // sends at once to reach us.
    static constexpr int64_t kSettleNs = int64_t(kFragmentMs) * 1'000'000;
};
