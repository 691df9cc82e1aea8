// The television of orvantide-serve's mirroring session: whoever reads the stream. It stands
// in for the application's device manager and device-and-media API, so that the mirroring
// engine runs a session as it does for a real device: asked to play the live stream it
// reports Playing, asked to stop it reports Stopped (each on the main thread, as the API
// reports a device's answer). It takes the MPEG transport stream at /mirror, or with `cmaf`
// the framed CMAF stream at /spiegel, as a device of either kind does.
#pragma once
#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "capture/DeviceManager.h"
#include "capture/DevicesAndMedia.h"

class ServeDevice : public DeviceManager,
                    public DevicesAndMedia::Api,
                    public std::enable_shared_from_this<ServeDevice> {
public:
    explicit ServeDevice(bool cmaf);

    // DeviceManager
    QString currentDeviceAlias() const override { return {}; }  // no device rules of its own
    bool isCurrentDeviceCMAF() const override { return cmaf_; }
    bool isCurrentDeviceHLS() const override { return false; }
    std::shared_ptr<ORNXRendererDevice> currentDevice() const override { return device_; }

    // DevicesAndMedia::Api
    int32_t transportState() const override { return state_.load(); }
    double trackPosition() const override { return 0; }
    double duration() const override { return 0; }
    int32_t qualityTier() const override { return 4; }
    void playMedia(const QUrl& url, const std::shared_ptr<ORNXRendererDevice>& device,
                   bool fromExtension) override;
    void stopMediaOnDevice(const std::shared_ptr<ORNXRendererDevice>& device) override;
    Token addObserver(Observer observer) override;
    void removeObserver(Token token) override;

private:
    void report(int32_t state);

    const bool cmaf_;
    const std::shared_ptr<ORNXRendererDevice> device_;
    std::atomic<int32_t> state_{0};
    std::mutex mutex_;
    std::map<Token, Observer> observers_;
    Token next_ = 1;
};
