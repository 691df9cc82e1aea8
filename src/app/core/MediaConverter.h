// Decides whether a local media file plays on the current device, and rewrites it into an MP4
// copy without decoding when the device cannot take it as it is: every stream the device plays
// is copied and, when no audio stream is copied, a silent AAC track (one stored silent frame
// repeated) is added, as many televisions refuse a video without sound.
//
// Which codec a device takes is the device manager's decision (its codec table); tests hand
// in their own stream test. Inputs are opened for local files only, and playlist formats
// (HLS, DASH, concat scripts) are refused: a crafted file must not pull other files or URLs
// into what the server shares.
//
// Threads: both long operations run on, and block, the caller's thread (a worker). The abort
// flag and the progress may be touched from any thread.
#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

struct AVFormatContext;
struct AVStream;

class MediaConverter : public QObject {
    Q_OBJECT
public:
    // Whether the device plays a stream of `codec` (MediaCodec) at `fps` and `height`.
    using StreamTest = std::function<bool(int32_t codec, float fps, int32_t height)>;
    // A caller's own abort switch for one operation (read after every copied packet).
    using AbortToken = std::shared_ptr<const std::atomic<bool>>;
    // Progress of one remux, 0 to 1, on the remux's thread.
    using ProgressHandler = std::function<void(double progress)>;

    struct CheckResult {
        bool isVideoFile = false;
        bool isSupported = false;
        int64_t duration = 0;  // microseconds; 0 when unknown or no stream passed
        bool is4KContent = false;
        bool hasAudioStream = false;
    };

    // The one instance, testing streams against the device manager's current device.
    static MediaConverter& sharedInstance();
    explicit MediaConverter(StreamTest streamTest);

    // The file's kind and whether the device plays it. A file that cannot be opened (or is a
    // playlist) answers every flag false.
    CheckResult checkFile(const QString& path) const;

    // Why a remux did not finish.
    enum class RemuxFailure {
        None,
        Aborted,
        NoRoom,  // the destination's disk is full (or its quota or file size limit reached)
        Other,
    };

    // Writes the playable streams of `sourcePath` into the MP4 file `destinationPath`. True
    // when the whole source was copied. On failure or abort no destination file is left, and
    // `failure` (when given) says why.
    bool remuxFileAtPath(const QString& sourcePath, const QString& destinationPath,
                         const AbortToken& abort = nullptr, const ProgressHandler& progress = {},
                         RemuxFailure* failure = nullptr);

    // About how many bytes the copy of a source of `sourceBytes` needs: the copied streams are
    // at most the source's, plus the MP4 index and a silent track.
    static int64_t estimatedRemuxBytes(int64_t sourceBytes);

    bool isConvertingMedia() const { return converting_.load() > 0; }
    // Stops the running remuxes after their current packet. Cleared when a remux starts (a
    // caller that must not lose an abort between its check and its remux passes a token).
    bool abortOperation() const { return abortOperation_.load(); }
    void setAbortOperation(bool abort) { abortOperation_.store(abort); }
    double currentProgress() const { return currentProgress_.load(); }

    // The AAC frame of 1024 silent stereo samples that the silent track repeats.
    static constexpr unsigned char kSilentAACFrame[] = {0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C};
    // AudioSpecificConfig matching that frame: AAC LC, 44,100 Hz, two channels.
    static constexpr unsigned char kSilentAudioSpecificConfig[] = {0x12, 0x10};
    static constexpr int kSilentSampleRate = 44'100;
    static constexpr int kSilentFrameSamples = 1024;

    // Opens `path` as a local media file with its stream information; nullptr (logged) when it
    // cannot be opened or is a playlist format. The caller closes it (avformat_close_input).
    static AVFormatContext* openInput(const QString& path);

signals:
    // The progress of a remux changed by a whole percent (emitted on the remux's thread).
    void currentProgressChanged(double progress);

private:
    bool passesStreamTest(const AVStream* stream) const;
    // Adds the silent AAC stream to `output`; nullptr when it cannot.
    AVStream* addSilentAudioStreamTo(AVFormatContext* output) const;
    void setProgress(double progress, const ProgressHandler& handler);

    StreamTest streamTest_;
    std::atomic<bool> abortOperation_{false};
    std::atomic<double> currentProgress_{0};
    std::atomic<int> converting_{0};
};
