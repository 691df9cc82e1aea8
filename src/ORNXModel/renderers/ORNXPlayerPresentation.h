// What the device list, the SDK facade and the application need of a playback device:
// the description properties every device answers, and the optional receiver-app
// operations that only some device classes implement.
//
// Optional operations answer "not supported" by default: a query returns std::nullopt, an
// action returns false (and then never calls its completion). Callers test the answer
// instead of the device's class.
#pragma once
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>

class ORNXPlayerPresentation {
public:
    using BoolCompletion = std::function<void(bool)>;

    virtual ~ORNXPlayerPresentation() = default;

    // Required properties. A text is std::nullopt when it is missing, which is not the
    // same as an empty text.
    virtual std::optional<QString> friendlyName() const = 0;
    virtual void setFriendlyName(const std::optional<QString>& friendlyName) = 0;
    virtual std::optional<QString> modelName() const = 0;
    virtual void setModelName(const std::optional<QString>& modelName) = 0;
    virtual std::optional<QString> modelDescription() const = 0;
    virtual void setModelDescription(const std::optional<QString>& modelDescription) = 0;
    virtual std::optional<QString> uuid() const = 0;
    virtual void setUuid(const std::optional<QString>& uuid) = 0;
    virtual std::optional<QString> manufacturer() const = 0;
    virtual void setManufacturer(const std::optional<QString>& manufacturer) = 0;
    virtual bool canControlVolume() const = 0;
    virtual void setCanControlVolume(bool canControlVolume) = 0;
    virtual bool canMute() const = 0;
    virtual void setCanMute(bool canMute) = 0;
    virtual std::optional<QString> alias() const = 0;
    virtual void setAlias(const std::optional<QString>& alias) = 0;
    virtual std::optional<QString> host() const = 0;
    virtual void setHost(const std::optional<QString>& host) = 0;
    virtual int32_t mrType() const = 0;
    virtual void setMrType(int32_t mrType) = 0;
    virtual bool isActive() const = 0;
    virtual void setIsActive(bool isActive) = 0;
    virtual std::optional<QString> resolution() const = 0;
    virtual void setResolution(const std::optional<QString>& resolution) = 0;
    virtual std::optional<QString> productCap() const = 0;
    virtual void setProductCap(const std::optional<QString>& productCap) = 0;
    virtual bool supportsNativePlayer() const = 0;
    virtual void setSupportsNativePlayer(bool supportsNativePlayer) = 0;
    virtual bool isCurrentDevice() const = 0;
    virtual void setIsCurrentDevice(bool isCurrentDevice) = 0;
    virtual bool supportsNativeHLS() const = 0;
    virtual void setSupportsNativeHLS(bool supportsNativeHLS) = 0;
    virtual std::optional<QString> location() const = 0;
    virtual void setLocation(const std::optional<QString>& location) = 0;
    virtual double playbackAccelerationMarginSec() const = 0;
    virtual void setPlaybackAccelerationMarginSec(double seconds) = 0;
    virtual int32_t connectionPermissionState() const = 0;
    virtual void setConnectionPermissionState(int32_t state) = 0;

    // Optional operations, in the order receiver-app devices implement them.
    virtual std::optional<bool> doesSupportNativePlayerForDevice() { return std::nullopt; }
    virtual std::optional<bool> isNativePlayerRequiredForDevice() { return std::nullopt; }
    virtual bool setContinueWithoutReceiverApp(bool continueWithout) { return false; }
    virtual bool isIOSDevice() const = 0;  // implemented by every device
    // Nanoseconds of stream to skip now (start playback time, accumulated skipped time).
    virtual std::optional<uint64_t> durationToSkipFrameInNanoSec(uint64_t startPlaybackTimeNs,
                                                                 uint64_t accumulatedSkippedFrameTimeNs,
                                                                 uint32_t fps, uint32_t maxKeyFrameInterval)
    {
        return std::nullopt;
    }
    virtual bool setPlaybackURL(const QString& url) { return false; }
    virtual std::optional<bool> isConnecting() { return std::nullopt; }
    virtual std::optional<bool> isConnected() { return std::nullopt; }
    virtual std::optional<bool> isNativeAppConnected() { return std::nullopt; }
    virtual bool isNativePlayerInstalled(BoolCompletion completion) { return false; }
    virtual bool requestNativePlayerInstallation() { return false; }
    virtual bool launchNativePlayerIfRequired(BoolCompletion completion) { return false; }
    virtual std::optional<bool> isNativePlayerReady() { return std::nullopt; }
    virtual std::optional<bool> isConnectionRequired() { return std::nullopt; }
    virtual std::optional<QString> getDLNAUUID() { return std::nullopt; }
    virtual bool sendAppInformationUpdate(const QVariantMap& information) { return false; }
    virtual bool startWSServer() { return false; }
    virtual std::optional<bool> doesNativePlayerHandleStreamOrientation() { return std::nullopt; }
    virtual std::optional<bool> doesNativePlayerNeedOriginalResolution() { return std::nullopt; }
    virtual std::optional<double> getDeviceOSVersion() { return std::nullopt; }
    virtual bool matchesUUID(const QString& uuid) const = 0;  // implemented by every device
    virtual std::optional<bool> getIsNativeAppInstallOnDeviceCheckedFlag() { return std::nullopt; }
    virtual bool sendPin(const QString& pin, BoolCompletion completionBlock) { return false; }
    virtual std::optional<QString> iconURL() const = 0;  // implemented by every device
    virtual void setIconURL(const std::optional<QString>& iconURL) = 0;
    virtual std::optional<QString> applicationURL() const = 0;
    virtual void setApplicationURL(const std::optional<QString>& applicationURL) = 0;

    // Playback through the device's own link (the relay player implements these).
    virtual bool playMedia(const QString& url, const std::optional<QString>& contentType) { return false; }
    virtual bool pauseMedia() { return false; }
    virtual bool resumeMedia() { return false; }
    virtual bool seekMedia(uint64_t positionSeconds) { return false; }
    virtual bool stopMedia() { return false; }
    virtual bool getPosition() { return false; }
};
