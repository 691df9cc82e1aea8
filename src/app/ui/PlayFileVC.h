// The popover's file-playback tab. The user chooses a local video in a file dialog or drops
// one on the image well; the screen gets the device's receiver app ready where it needs one,
// checks the file against the current device (MediaConverter) on a worker, remuxes it into an
// MP4 copy in the private media folder when the device cannot take it as it is, and hands the
// file to the SDK, which serves it and starts playback. While it plays, the controls follow
// the SDK's published playback state: play/pause, stop, a position slider that seeks one
// second after the last move, and the position text.
//
// Phases: Empty -> Checking -> (Remuxing) -> Starting -> Playing <-> Paused -> Stopped, or
// Refused with a red error text.
//
// Main thread. The check and the remux run on a one-thread pool and hand their results back
// through the main thread; a result that arrives after the screen is gone, or for a file that
// was replaced or stopped meanwhile, is dropped. A stop while preparing aborts the remux, which
// leaves no partial copy.
#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "app/core/MediaConverter.h"

class DMRManager;
class ElidedLabel;
class FileDropImageView;
class ORNXRendererDevice;
class QLabel;
class QProgressBar;
class QSlider;
class QThreadPool;
class QToolButton;
class QPushButton;
class WrappingLabel;

class PlayFileVC : public QWidget {
    Q_OBJECT
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    // The SDK's device-and-media commands the screen sends (tests record them instead).
    struct Commands {
        std::function<bool(const QUrl& url, const DevicePtr& device, const QString& location,
                           double duration)>
            playMedia;
        std::function<bool(const DevicePtr& device)> pauseMedia;  // pauses, or resumes
        std::function<bool(const DevicePtr& device, double seconds)> seekMedia;
        std::function<bool(const DevicePtr& device)> stopMedia;
    };
    // The commands of Orvantide_DevicesAndMedia (the file variant of playMedia).
    static Commands sdkCommands();

    enum class Phase { Empty, Checking, Remuxing, Starting, Playing, Paused, Stopped, Refused };

    // Delays, in milliseconds.
    static constexpr int kSeekDelayMs = 1000;         // a seek waits for the slider to rest
    static constexpr int kPlayDelayMs = 100;          // lets the "Starting" state show first
    static constexpr int kCastRestartDelayMs = 4000;  // a Cast receiver needs this to unload
    static constexpr int kRefreshAfterPlayMs = 10'000;
    // A stop the device never confirms is taken as done after this, so a waiting new file or
    // the caller of stopPlayingFileWithCompletionBlock is not left hanging.
    static constexpr int kStopBoundMs = 8000;  // inside the popover's own bound for a stop

    PlayFileVC(DMRManager& manager, MediaConverter& converter, Commands commands, QWidget* parent = nullptr);
    ~PlayFileVC() override;

    // Stops what plays, then prepares and plays `url`.
    void playFileAt(const QUrl& url);
    // Stops playback, or the preparation under way, and runs `completion` once stopped (at
    // once when nothing plays or is being prepared).
    void stopPlayingFileWithCompletionBlock(std::function<void()> completion);
    void deleteTemporaryMediaFiles();
    void reportMediaFilePlaybackErrorWithMessage(const QString& text);
    bool isPlayingFile() const { return isPlayingFile_; }
    // The device ended the last file sent by itself, and nothing followed that playback since
    // (no stop, no other file, no mirroring session).
    bool didDeviceEndTheFile() const { return deviceEndedFile_; }
    // Checking or remuxing a file.
    bool isPreparing() const { return phase_ == Phase::Checking || phase_ == Phase::Remuxing; }
    // The popover's status line while a file plays; null otherwise.
    QString appStatusDescription() const;
    QUrl mediaFileURL() const { return mediaFileURL_; }
    QUrl dlnaFileURL() const { return dlnaFileURL_; }
    double mediaFileDuration() const { return mediaFileDuration_; }
    Phase phase() const { return phase_; }
    QStringList temporaryRemuxedFiles() const { return temporaryRemuxedFiles_; }

    // Whether a file with `extension` plays unchanged on a device of `alias`.
    static bool isFileExtensionSupported(const QString& extension, const QString& alias);
    // "hh:mm:ss / hh:mm:ss", "hh:mm:ss/-:-:-" without a duration, or empty.
    static QString positionText(double position, double duration);
    // The refusal when the folder for converted copies has no room: `needed` bytes (0 when
    // the disk filled up during the conversion) and `available` bytes free in `folder`.
    static QString noRoomText(qint64 needed, qint64 available, const QString& folder);
    // Waits until the preparations handed to the worker have ended (tests, shutdown).
    static void waitForBackgroundWork();

    // Where the open panel starts: the user's Videos folder, the home folder without one.
    static QString openPanelFolder();
    // Actions.
    void showOpenMediaFilePanel();
    void playOrPauseFile();
    void stopPlayingFile();

signals:
    void isPlayingFileChanged(bool playing);

private:
    void buildInterface();
    void setIsPlayingFile(bool playing);
    void checkPlayerAndStartFilePlayback(const QUrl& url);
    void configureAndStartFilePlayback(const QUrl& url);
    void checkFinished(const MediaConverter::CheckResult& result);
    void remuxIfRequiredThenPlay(bool force);
    void remuxFinished(bool success, const QString& copy, double seconds, bool outOfRoom);
    void playMediaFile();
    void handleMediaFilePlaybackStop();
    void cancelPreparation();
    void setTrackPosition();
    void seekFile(double position);
    void transportStateChanged(int32_t state);
    void positionChanged();
    // Runs `work` on the main thread after `ms`, unless the screen is gone by then.
    void after(int ms, std::function<void()> work);
    // Hands `work` to the main thread unless the screen is gone (callable from any thread).
    static void toMain(const std::weak_ptr<bool>& alive, std::function<void()> work);

    // View operations.
    void showFilePlaybackControls(bool controls, bool stop);
    void showFileStreamingStatus(bool status, bool indeterminate);
    void showStatusText(const QString& text, const QString& color = {});
    void enableTrackPositionSeeking(bool enable);
    void handleFilePlaybackControlsForTCLTV();
    void handleFilePlaybackControlsForToshibaTV(bool stopped);
    void refreshFilePlaybackControls();
    void refreshFileTrackPositionField(double position);
    void showThumbnail(const QString& path);

    DMRManager& manager_;
    MediaConverter& converter_;
    const Commands commands_;

    FileDropImageView* fileDropImageView_ = nullptr;
    ElidedLabel* fileNameField_ = nullptr;
    QToolButton* playPauseMediaFileButton_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QSlider* trackPositionSlider_ = nullptr;
    QLabel* trackPositionField_ = nullptr;
    QProgressBar* mediaPlaybackProgressIndicator_ = nullptr;
    WrappingLabel* mediaPlaybackStatusLabel_ = nullptr;
    QLabel* mediaInformationLabel_ = nullptr;
    QPushButton* openButton_ = nullptr;

    Phase phase_ = Phase::Empty;
    QUrl mediaFileURL_;
    double mediaFileDuration_ = 0;
    bool isPlayingFile_ = false;
    QUrl dlnaFileURL_;
    QStringList temporaryRemuxedFiles_;
    std::function<void()> stopPlaybackCompletionBlock_;
    // The preparation under way: its number (results of older ones are dropped) and its abort
    // switch, which the remux reads.
    uint64_t preparation_ = 0;
    std::shared_ptr<std::atomic<bool>> preparationAbort_;
    uint64_t seekTimer_ = 0;  // number of the pending seek; 0: none
    uint64_t seekCounter_ = 0;
    uint64_t stopRequest_ = 0;     // number of the stop waiting for the device's confirmation
    bool sawActiveState_ = false;  // the device reported playback since the last play command
    bool deviceEndedFile_ = false;
    // The published position belongs to this playback (it moved since the play command); until
    // then it is what an earlier playback left.
    bool positionIsThisPlaybacks_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
