// A Cast device in the renderer registry: the device record found by discovery, the
// description fetched from the device (port 8008), and an HTTP heartbeat that reports the
// device offline to its controller after two checks in a row without an answer.
//
// The description fetch and the heartbeat run on the Cast devices' work queue through the
// fetcher; the heartbeat ends when the device is reported offline, when stopHeartbeat() is
// called, or when the object goes.
#pragma once
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/Guarded.h"

class ChromecastController;
class OCDevice;
namespace orv {
class SerialQueue;
}

class ChromecastDevice : public ORNXRendererDevice {
public:
    static inline const QString kAlias = QStringLiteral("CAST");
    // Where a Cast device describes itself.
    static constexpr int kDescriptionPort = 8008;
    static inline const QString kDescriptionPath = QStringLiteral("/ssdp/device-desc.xml");
    // A heartbeat request that takes longer than this counts as unanswered.
    static constexpr int64_t kHeartbeatTimeoutNs = 1'500'000'000;
    // Between the end of one heartbeat check and the next.
    static constexpr int64_t kHeartbeatIntervalNs = 1'000'000'000;
    // The description comes from the same small server the heartbeat polls: a device that
    // does not answer within a few heartbeats is not worth waiting a minute for.
    static constexpr int64_t kDescriptionTimeoutNs = 3'000'000'000;
    // A description is a few kilobytes; the cap only bounds what a broken device can send.
    static constexpr qint64 kMaxDescriptionBytes = 256 * 1024;
    // Unanswered checks in a row that make the device offline.
    static constexpr int64_t kOfflineFailureCount = 2;

    using DetailsCompletion =
        std::function<void(const std::shared_ptr<ChromecastDevice>& device, bool failed)>;

    static std::shared_ptr<ChromecastDevice> create(const std::shared_ptr<const OCDevice>& record,
                                                    const std::weak_ptr<ChromecastController>& controller);
    ~ChromecastDevice() override;

    const std::shared_ptr<const OCDevice>& gckDevice() const { return record_; }
    QVariantMap dlnaDictionary() const;
    int64_t heartBeatFailureCount() const { return heartBeatFailureCount_.load(); }
    // Heartbeat checks finished so far (tests wait on it).
    int64_t heartBeatChecks() const { return heartBeatChecks_.load(); }

    // Fetches the description: on success the names are set, the heartbeat starts and
    // `completion` runs on the main thread with failed = false; when the description cannot
    // be fetched or read it runs on the work queue with failed = true. A description
    // without a usable "device" element calls nothing.
    void fetchPlayerDetails(DetailsCompletion completion);
    // One heartbeat check, which schedules the next.
    void heartBeat();
    void stopHeartbeat() { heartbeatStopped_.store(true); }

    // Adds "action" = "appupdate" to the information and hands its JSON text to the
    // controller, which sends it to the receiver application.
    bool sendAppInformationUpdate(const QVariantMap& information) override;

    // --- renderer-device answers of a Cast device
    int32_t mrType() const override { return ORNXRendererKindCast; }
    bool supportsNativeHLS() const override { return true; }
    bool canControlVolume() const override { return true; }
    bool canMute() const override { return true; }
    std::optional<bool> doesNativePlayerHandleStreamOrientation() override { return false; }
    Text host() const override;
    Text ipAddress() const;
    Text iconURL() const override { return std::nullopt; }
    bool isIOSDevice() const override { return record_ == nullptr; }

    // The description fields as the device takes them from the "device" element.
    struct DescriptionFields {
        QString friendlyName;
        QString modelName;
        QString manufacturer;
        std::optional<QString> uuid;
    };
    static DescriptionFields fieldsFromDescription(const QVariantMap& device);
    QString descriptionURL() const;

    // The queue the fetches and their completions run on.
    static orv::SerialQueue& workQueue();

private:
    ChromecastDevice(const std::shared_ptr<const OCDevice>& record,
                     const std::weak_ptr<ChromecastController>& controller);
    void heartBeatFinished(bool answered, const QByteArray& body);

    const std::shared_ptr<const OCDevice> record_;
    const std::weak_ptr<ChromecastController> controller_;
    orv::Guarded<QVariantMap> dlnaDictionary_;
    std::atomic<int64_t> heartBeatFailureCount_{0};
    std::atomic<int64_t> heartBeatChecks_{0};
    std::atomic<bool> heartbeatStopped_{false};
};
