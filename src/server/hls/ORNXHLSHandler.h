// Cuts the host's live stream into short transport-stream segments and keeps a sliding
// window of them for the live HLS playlist ("/orvant_streaming") and its segments
// ("/thinstream/<key>"). A grabbing loop on the handler's own queue asks the host for one
// segment after another; startScreenGrabbing() starts it (nothing in this product does),
// stopScreenGrabbing() ends it after the segment in progress.
//
// The window and the segment look-ups are guarded by the handler's lock; any thread. The
// grabbing loop runs on the handler's queue.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>

#include "platform/Mutex.h"

class ORNXHLSStreamDataContainer;
namespace orv {
class SerialQueue;
}  // namespace orv

class ORNXHLSHandler {
public:
    // A non-initial segment is placed only below this many; the window then settles at one
    // less (about 29 s of one-second segments, within what HLS players keep behind live).
    static constexpr size_t kWindowThreshold = 30;
    // Segment durations: half a second while starting up (a fast first picture), then one.
    static constexpr float kInitialSegmentDuration = 0.5f;
    static constexpr float kSegmentDuration = 1.0f;

    static ORNXHLSHandler& defaultHLSHandler();
    ORNXHLSHandler();
    ~ORNXHLSHandler();
    ORNXHLSHandler(const ORNXHLSHandler&) = delete;
    ORNXHLSHandler& operator=(const ORNXHLSHandler&) = delete;

    void startScreenGrabbing();
    void stopScreenGrabbing();
    bool isGrabbing() const { return shouldContinueDataGrabbingForHLS_.load(); }
    float durationForThinStream() const;
    // One segment from the host (`duration` as asked; the host may change it).
    std::shared_ptr<ORNXHLSStreamDataContainer> readStream(double duration);
    void placeStreamData(const std::shared_ptr<ORNXHLSStreamDataContainer>& container);

    QStringList getKeysForDataSegments() const;  // oldest first
    QVariantList getKeysAndDurationForDataSegments() const;
    std::optional<QByteArray> streamElementWithKey(const QString& key) const;
    float durationForElementWithKey(const QString& key) const;  // 0 when not in the window
    int64_t playlistSequencNumber() const { return playlistSequencNumber_.load(); }
    int64_t playlistsequencnumber() const { return playlistSequencNumber(); }
    // Ends the start-up phase once (and tells the host).
    void initialClear();
    bool initialManifest() const { return initialManifest_.load(); }
    // Removes the oldest segment (the key is not consulted).
    void deleteElemenWithKey(const QString& key);
    // Drops the window; the routes then see no keys.
    void cleanup();

private:
    void readNextSegmentForHLS();

    std::atomic<bool> shouldContinueDataGrabbingForHLS_{false};
    std::atomic<bool> initialManifest_{true};
    std::atomic<int64_t> playlistSequencNumber_{0};
    mutable orv::Mutex mutex_;
    std::deque<std::shared_ptr<ORNXHLSStreamDataContainer>> dataSegmentArray_ ORNX_GUARDED_BY(mutex_);
    std::unique_ptr<orv::SerialQueue> serialDispatchQueue_;
};
