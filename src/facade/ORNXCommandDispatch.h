// The device-and-media API's commands: each is sent, by the device's renderer kind and
// alias and the feature switches of the moment, either to the device's own client (Cast,
// Roku, LG, Samsung) or to the current renderer's task queue in the renderer registry.
//
// A command for a device that the registry does not list fails (the registry shows its
// device-no-longer-available alert) and never acts on whichever device is current instead.
// A command whose client is not installed fails with a log line. Main thread.
#pragma once
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>

#include "ORNXModel/ORNXPlaybackOptions.h"

class ORNXRendererDevice;
class Orvantide_DevicesAndMedia;

class ORNXCommandDispatch {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    // Aliases the commands tell apart (compared exactly unless said otherwise).
    static inline const QString kLGNativeAlias = QStringLiteral("LGTVNative");
    static inline const QString kSamsungNativeAlias = QStringLiteral("SamsungTVNative");
    static inline const QString kLGCMAFRelayAlias = QStringLiteral("OONCMAFLG");
    // Upper-cased aliases of the Fire TV entries that have nothing to stop.
    static inline const QString kFireTVDialUpper = QStringLiteral("FIRETVDIAL");
    static inline const QString kFireTVFlingUpper = QStringLiteral("FIRETVFLING");
    // The folder a stream is played from: the stream is not a file, so it has none.
    static inline const QString kStreamLocation = QStringLiteral("/");

    // Plays a file or remote URL; `location` is the folder of a local file.
    static bool playMedia(Orvantide_DevicesAndMedia& api, const QUrl& url, const DevicePtr& device,
                          const QString& location, double duration, const ORNXPlaybackOptionsRef& options);
    // Plays a stream (the mirroring pseudo URL).
    static bool playStream(Orvantide_DevicesAndMedia& api, const QUrl& url, const DevicePtr& device,
                           bool fromExtension, int64_t duration, const ORNXPlaybackOptionsRef& options);
    // Shows an image (the splash) unless the renderer already shows it.
    static bool playImage(const QString& url, const DevicePtr& device, int64_t duration,
                          const ORNXPlaybackOptionsRef& options);
    static bool pause(const DevicePtr& device);
    static bool seek(Orvantide_DevicesAndMedia& api, const DevicePtr& device, double positionSeconds);
    static bool stop(const DevicePtr& device, bool forceReset);
    static void stopCurrent();
    static void setVolume(float volume);
    static void setMute(bool mute);
    static void installRokuPlayer(const DevicePtr& device);
    static void installSamsungNativeApp(const QString& host);
    static void launchLGAppstoreIfNotInstalled(const QString& host);
    static bool doesSupportCMAF(const DevicePtr& device);

    // Makes the device the registry's current device; false (after the registry's alert)
    // when the registry does not list it.
    static bool makeCurrent(const DevicePtr& device);
};
