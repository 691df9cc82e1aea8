// Captures the picture and the sound of one mirroring session on X11 and the sound server.
//
// A display is captured continuously (the "display stream"): its area of the root window is
// grabbed through shared memory at the display's own size with the pointer drawn in, scaled
// to the raw frame size (keeping the screen's ratio unless "fillTvScreen" is set) and
// converted to NV12 on the capture's own queue ("OrvantideDisplayStreamSerialQueue"), then
// handed to the frame processor as its newest frame. The capture never waits for the encoder:
// a frame period that passes while a frame is still being made is skipped and counted, and
// the count is logged at stop. For one window nothing runs continuously: the frame processor
// asks for a fresh picture of it on each tick (XComposite), fitted into the stream frame and
// centred on black; a window that is closed or unmapped ends the session.
//
// Sound is the virtual audio device's monitor (AudioDriverManager), recorded as 16-bit
// 44.1 kHz stereo and handed to the frame processor. When the sound server goes away during
// the session (restarted, crashed), the stream carries silence and the capture comes back on
// its own once the server is there again (AudioCaptureRecovery): the virtual device is
// made again and the system's sound routed to it, as at the start. Those attempts ask the
// server (which may hang) without the capture's lock, so a stop never waits for them; an
// attempt that finds the capture stopped keeps nothing it made. Nor does a stop wait for the
// server to give the user's output back: that is done on the attempts' queue after them, and
// again once the server answers (SystemAudioOutputRestorer); the process's end waits for it
// only a moment, the output staying remembered for the next start.
//
// The session engine's sampleProcessor, capturedDisplayID and capturedWindowNumber say what
// to capture. Starts and stops run on the session's control thread (the main thread); the
// sound server is never asked there. A session's start asks it on the sound queue (the
// recovery's): first what the start needs to know (askSoundAtStart), then, after the screen
// capture has started on the control thread, for the sound capture. A server that gives no
// answer at the start is one that went away: the session starts with silence and the
// recovery brings the sound in once the server answers, loading the device (only when the
// server said it is missing) and switching the output as at a start.
#pragma once
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "capture/AudioDriverManager.h"
#include "capture/AudioSampleBuffer.h"
#include "capture/DisplayDescription.h"
#include "capture/FrameSize.h"
#include "capture/PixelBuffer.h"
#include "capture/PixelBufferScaler.h"
#include "platform/Mutex.h"

class AudioCaptureRecovery;
class PulseAudioCapture;
class X11WindowGrabber;

class CaptureEngine : public std::enable_shared_from_this<CaptureEngine> {
public:
    // `x11Display` names the X server (empty: $DISPLAY).
    static std::shared_ptr<CaptureEngine> create(const QString& x11Display = {});
    ~CaptureEngine();  // stopCapture()
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    enum StartResult : int32_t { Started = 0, ScreenCaptureFailed = 1, AudioCaptureFailed = 2 };

    // What the sound server answered for a session's start.
    struct SoundAtStart {
        // systemAudioEnabled(): No also when "enableAudio" is off, and then nothing is asked.
        AudioDriverManager::DriverAnswer enabled = AudioDriverManager::DriverAnswer::No;
        // The identifiers of the capture devices, for the log; none when not asked or not answered.
        std::optional<QStringList> driverIDs;
    };
    // Asks the sound server what a start needs (each question may take the server's time
    // limit): on the sound queue, or a thread that may wait.
    static SoundAtStart askSoundAtStart();
    // Starts the screen capture here (the control thread) and then, unless the sound is
    // silent, the sound capture on the sound queue; `done` gets the StartResult, here at once
    // or on the sound queue. A stop that comes before the sound capture has started leaves no
    // sound started, and gives back an output the start switched meanwhile.
    void startCapture(const SoundAtStart& sound, std::function<void(int32_t)> done);
    // The same with the sound server asked on the calling thread, which waits for the sound
    // capture's start (tests; never on the sound queue).
    int32_t startCapture();
    bool startScreenCapture();
    void stopScreenCapture();
    // `serverAway`: the server did not answer the start's questions; the capture begins as
    // one whose server went away (silence, and the recovery's attempts).
    bool startAudioCapture(bool serverAway = false);
    void stopAudioCapture();
    void stopCapture();
    bool isCapturing() const;

    // A fresh picture of the captured window fitted into the stream frame (NV12 with `yuv`,
    // else BGRA); none when the window is gone (the session is then stopped).
    std::shared_ptr<PixelBuffer> currentWindowScreenshotInYUV(bool yuv);
    // The window picture fitted into a black frame of the stream size: scaled down to fit,
    // never enlarged unless "fillTvScreen" is set, centred.
    std::shared_ptr<PixelBuffer> createPixelBufferWithImage(const PixelBuffer& image, bool yuv);
    static std::shared_ptr<PixelBuffer> createYUVPixelBufferFrom(const PixelBuffer& bgra);

    // Whether the X server lets a display be captured.
    static bool isScreenRecordingAllowed(const QString& x11Display = {});

    // How long a Wayland session's screen cast has to send its first picture before the start
    // fails: it agrees on its format and sends that picture within a few round trips of
    // PipeWire, and one that has not by then will deliver nothing. Tests of a build that runs
    // several times slower (a sanitizer's) set a longer wait; any thread, before a start.
    static constexpr int kCastPictureWaitMs = 5000;
    static void setCastPictureWaitMs(int ms);

    // --- The capture size
    static uint32_t maxCaptureResolutionForDisplay(uint32_t displayID);
    static bool isHardwareSuitableFor1080pStream();
    static FrameSize logicalScreenResolutionForDisplay(uint32_t displayID);
    static std::optional<DisplayDescription> screenFromDisplayID(uint32_t displayID);
    static FrameSize nativeDeviceResolutionForDisplay(uint32_t displayID);
    static FrameSize rawFrameResolutionForDisplay(uint32_t displayID, bool usingX264Encoder);

    // --- The system's sound output. The calls to the sound server below run on the queue of the
    // sound's recovery, in order with its attempts to record again and the restores of the
    // user's output after a stop: none of them waits for the server (which may hang).
    //
    // At a program's start: an output that an earlier run switched away from and did not give
    // back (it ended first) is given back, tried again until the server answers as the restore
    // after a stop is; a capture's start switches only after the first try, and takes over.
    static void giveBackOwedOutputSoon();
    // Runs `task`, which calls the sound server, on that queue.
    static void runSoundControl(std::function<void()> task);
    // The sound of a running capture turned off and, with `on`, on again (the user's switch
    // during a session), as stopAudioCapture() and startAudioCapture(). A stop of the capture
    // that comes meanwhile leaves no sound started.
    void changeAudioCapture(bool on);
    // For a program that ends without the process's teardown, before it ends: what the
    // teardown does for the sound (a restore of the user's output owed by a stop gets a short
    // moment, then no call waits for the server any more). Nothing when no sound was used.
    static void finishSoundBeforeExit();

    // Frame periods of the display stream skipped because a frame was still being made.
    uint64_t droppedFrameCount() const;
    uint64_t capturedFrameCount() const;

    // The longest a stop waits for the display stream's last frame; a grab that takes longer
    // is left to finish on its own (the X server is hung).
    static constexpr int kStopWaitLimitMs = 2000;
    // The firmware's product name, standing for the computer model.
    static constexpr const char* kProductNamePath = "/sys/class/dmi/id/product_name";

private:
    explicit CaptureEngine(const QString& x11Display);
    struct DisplayStream;
    void deliverAudio(const AudioSampleBuffer& sample);
    // Records `device` for the session; a loss of the recording goes to `recovery`.
    std::unique_ptr<PulseAudioCapture> startRecording(const QString& device,
                                                      const std::shared_ptr<AudioCaptureRecovery>& recovery);
    // The recovery's hooks (on its queue): the recording is gone, the stream carries silence;
    // one attempt to record again, as at the start.
    void audioCaptureLost(AudioCaptureRecovery& recovery);
    bool reconnectAudioCapture(AudioCaptureRecovery& recovery);
    // The attempt's calls to the sound server, made without activityLock_ (each may take up to
    // the server's time limit); none when nothing was recorded. `switched`: the output was switched.
    std::unique_ptr<PulseAudioCapture> recordAgain(AudioCaptureRecovery& recovery,
                                                   AudioDriverManager::OutputSwitch kind, bool& switched);
    // A recovery of this capture's sound, on the sound queue.
    std::shared_ptr<AudioCaptureRecovery> makeAudioRecovery();
    // Whether the capture `recovery` brings back has been stopped (or replaced) meanwhile.
    bool isAbandoned(const AudioCaptureRecovery& recovery) const ORNX_REQUIRES(activityLock_);
    bool stoppedMeanwhile(const AudioCaptureRecovery& recovery) ORNX_EXCLUDES(activityLock_);
    // The frame processor fills the stream's sound with silence, or stops (under activityLock_).
    void setSilentAudioGeneration(bool on) ORNX_REQUIRES(activityLock_);
    void windowLost(int64_t windowNumber);
    // Waits (within a bound) until the give-back of giveBackOwedOutputSoon() has been tried
    // once, then takes it over: an output still owed stays in the setting, for the switch that
    // follows to keep and its stop to give back.
    static void waitForOwedGiveBack();
    // The desktop portal's cast of a Wayland session into `stream`; false (logged) when the
    // portal or the compositor refuses it, the user cancels, or no picture comes.
    bool startScreenCast(DisplayStream& stream, bool usingX264Encoder);
    // A running cast ended (the compositor or the portal stopped it, or its buffers cannot be
    // read: `unreadable`): the session ends with the screen-capture error instead of going on
    // without pictures.
    void screenCastEnded(const QString& reason, bool unreadable);

    const QString x11Display_;
    std::atomic<bool> isCapturing_{false};
    std::atomic<bool> terminateOperation_{false};
    std::atomic<bool> isDisplayStreamSerialQueueRunning_{false};
    std::atomic<bool> isAudioCaptureSerialQueueRunning_{false};

    // Serialises starts and stops of the display stream and the audio capture.
    orv::Mutex activityLock_;
    std::shared_ptr<DisplayStream> displayStream_ ORNX_GUARDED_BY(activityLock_);
    std::unique_ptr<PulseAudioCapture> audioCaptureSession_ ORNX_GUARDED_BY(activityLock_);
    bool audioOutputSwitched_ ORNX_GUARDED_BY(activityLock_) = false;
    std::shared_ptr<AudioCaptureRecovery> audioRecovery_ ORNX_GUARDED_BY(activityLock_);
    bool silentAudioGeneration_ ORNX_GUARDED_BY(activityLock_) = false;  // asked of the processor
    // A start or a reconnect attempt is talking to the sound server without the lock. A start
    // waits until it is over (and for a restore of the output being made), so the output is
    // switched and restored in the order of the starts and stops.
    bool reconnecting_ ORNX_GUARDED_BY(activityLock_) = false;
    std::condition_variable reconnectEnded_;
    std::atomic<uint64_t> droppedFrames_{0};
    std::atomic<uint64_t> capturedFrames_{0};
    std::atomic<bool> castEndReported_{false};

    // The window grabber and its scaler, used on the frame processor's queue.
    orv::Mutex windowMutex_;
    std::unique_ptr<X11WindowGrabber> windowGrabber_ ORNX_GUARDED_BY(windowMutex_);
    int64_t windowGrabberNumber_ ORNX_GUARDED_BY(windowMutex_) = -1;
    PixelBufferScaler windowScaler_ ORNX_GUARDED_BY(windowMutex_);
    bool windowLossReported_ ORNX_GUARDED_BY(windowMutex_) = false;
};
