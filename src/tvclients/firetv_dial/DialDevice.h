// A DIAL device that is not handled as a Fire TV receiver, as a playback device (kind 5). It
// keeps the DIAL application URL and the receiver's DIAL application name and makes no DIAL
// request of its own. An Amazon Fire TV ("FIRETVDIAL") is offered as a renderer; any other
// DIAL device ("DIAL") stays inactive. Fields are set at creation and read from any thread.
#pragma once
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "ORNXModel/renderers/ORNXRendererDevice.h"

class DialDeviceDelegate;

class DialDevice : public ORNXRendererDevice {
public:
    static std::shared_ptr<DialDevice> create(const std::shared_ptr<ORNXRendererDevice>& source,
                                              std::weak_ptr<DialDeviceDelegate> delegate);

    // "FIRETVDIAL" for manufacturer "Amazon" (exactly) with "AFT" in the model name, else "DIAL".
    static QString aliasFor(const std::optional<QString>& manufacturer,
                            const std::optional<QString>& modelName);
    void assignAlias();

    std::optional<QString> url() const { return url_; }
    std::optional<QString> appUrl() const { return appUrl_; }
    QString dialAppName() const { return dialAppName_; }
    QString ipAddress() const;
    bool isActiveDialDevice() const { return isActiveDialDevice_.load(); }
    void setIsActiveDialDevice(bool flag) { isActiveDialDevice_ = flag; }

    int32_t mrType() const override { return ORNXRendererKindNativeApp; }
    bool isIOSDevice() const override { return false; }
    bool isActive() const override { return isActiveDialDevice(); }
    Text iconURL() const override { return std::nullopt; }
    // "url", "isActiveDialDevice" and the base class's dictionary under "super".
    QVariantMap descriptionDict() const override;

private:
    explicit DialDevice(std::weak_ptr<DialDeviceDelegate> delegate) : delegate_(std::move(delegate)) {}

    const std::weak_ptr<DialDeviceDelegate> delegate_;
    std::optional<QString> url_;
    std::optional<QString> appUrl_;
    QString dialAppName_;
    std::atomic<bool> isActiveDialDevice_{false};
};
