// Base class of every playback device: the plain DLNA/UPnP renderer and the device classes
// of the brand clients (Cast, Roku, Fire TV, DIAL, LG, Samsung, relay), which derive from it
// and override the getters their protocol answers differently. Devices are held by
// std::shared_ptr.
//
// Texts are std::optional<QString>: std::nullopt is a missing value, distinct from an empty
// text (the capability database's alias rules depend on the difference).
//
// Every field is guarded by the device's own lock, so any thread may read or write it; a
// reader always gets a whole old or new value. The alias in particular is assigned by the
// capability database from whichever thread asks for it.
#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "ORNXModel/renderers/ORNXPlayerDevice.h"
#include "ORNXModel/renderers/ORNXPlayerPresentation.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"

class ORNXRendererDevice : public ORNXPlayerDevice,
                           public ORNXPlayerPresentation,
                           public std::enable_shared_from_this<ORNXRendererDevice> {
public:
    // The longest URL a DLNA renderer takes unless its description says otherwise.
    static constexpr int32_t kDefaultMaxDLNAURLLength = 5000;
    // Tizen televisions cut longer URLs (the limit is 255, not 256).
    static constexpr int32_t kTizenMaxDLNAURLLength = 255;
    // The permission state of a device for which no client reported one.
    static constexpr int32_t kNoConnectionPermissionState = 4;
    // The UUID of the placeholder device that stands for this computer.
    static inline const QString kThisComputerUUID = QStringLiteral("iOS");

    ORNXRendererDevice();
    // Sets the names through their setters and turns native HLS on.
    ORNXRendererDevice(const std::optional<QString>& friendlyName, const std::optional<QString>& modelName,
                       const std::optional<QString>& modelNumber, const std::optional<QString>& location,
                       const std::optional<QString>& uuid, const std::optional<QString>& iconURL);
    ~ORNXRendererDevice() override;
    ORNXRendererDevice(const ORNXRendererDevice&) = delete;
    ORNXRendererDevice& operator=(const ORNXRendererDevice&) = delete;

    // A device class that can rebuild itself from descriptionDict() overrides this; the
    // base ignores the properties.
    virtual void initWithProperties(const QVariantMap& properties) {}

    // The registry's current device (nullptr when none is selected).
    static std::shared_ptr<ORNXRendererDevice> currentDevice();

    // --- ORNXPlayerDevice
    std::optional<QString> name() const override;    // the stored friendly name
    ORNXCodecList supportedCodecs() const override;  // starts as the one any-codec entry "0/0/0"
    virtual void setSupportedCodecs(const ORNXCodecList& codecs);
    std::optional<QStringList> supportedContainers() const override;
    virtual void setSupportedContainers(const std::optional<QStringList>& containers);
    std::optional<QStringList> supportedProtocols() const override;
    virtual void setSupportedProtocols(const std::optional<QStringList>& protocols);
    int32_t deviceType() const override { return 2; }  // every renderer device is of kind 2
    QVariant protocolInfo() const override { return {}; }

    // --- ORNXPlayerPresentation, required properties
    std::optional<QString> friendlyName() const override;
    // Also sets shortName to the first whitespace-separated word.
    void setFriendlyName(const std::optional<QString>& friendlyName) override;
    std::optional<QString> modelName() const override;
    void setModelName(const std::optional<QString>& modelName) override;
    std::optional<QString> modelDescription() const override;
    void setModelDescription(const std::optional<QString>& modelDescription) override;
    std::optional<QString> uuid() const override;
    void setUuid(const std::optional<QString>& uuid) override;
    std::optional<QString> manufacturer() const override;
    void setManufacturer(const std::optional<QString>& manufacturer) override;
    bool canControlVolume() const override;
    void setCanControlVolume(bool canControlVolume) override;
    bool canMute() const override;
    void setCanMute(bool canMute) override;
    std::optional<QString> alias() const override;
    void setAlias(const std::optional<QString>& alias) override;
    std::optional<QString> host() const override;
    void setHost(const std::optional<QString>& host) override;
    // 0 for the placeholder of this computer (UUID "iOS"), else 1 (DLNA); subclasses answer
    // their own kind. The stored value is kept for them.
    int32_t mrType() const override;
    void setMrType(int32_t mrType) override;
    // Always true in the base; the stored flag is kept for subclasses.
    bool isActive() const override;
    void setIsActive(bool isActive) override;
    std::optional<QString> resolution() const override;
    void setResolution(const std::optional<QString>& resolution) override;
    std::optional<QString> productCap() const override;
    void setProductCap(const std::optional<QString>& productCap) override;
    bool supportsNativePlayer() const override { return false; }
    void setSupportsNativePlayer(bool supportsNativePlayer) override {}
    bool isCurrentDevice() const override;
    void setIsCurrentDevice(bool isCurrentDevice) override;
    // True for Tizen (product capability) and for the alias "FireTV", else the stored flag.
    bool supportsNativeHLS() const override;
    void setSupportsNativeHLS(bool supportsNativeHLS) override;
    std::optional<QString> location() const override;
    // Also sets host to the host part of the location (std::nullopt when it has none).
    void setLocation(const std::optional<QString>& location) override;
    double playbackAccelerationMarginSec() const override;
    void setPlaybackAccelerationMarginSec(double seconds) override;
    int32_t connectionPermissionState() const override;
    // Observers are called on the setter's thread after every change.
    void setConnectionPermissionState(int32_t state) override;

    // --- ORNXPlayerPresentation, optional operations the base implements
    bool isIOSDevice() const override;
    bool matchesUUID(const QString& uuid) const override;
    std::optional<QString> iconURL() const override;
    void setIconURL(const std::optional<QString>& iconURL) override;
    std::optional<QString> applicationURL() const override;
    void setApplicationURL(const std::optional<QString>& applicationURL) override;

    // --- Further description fields
    virtual std::optional<QString> modelNumber() const;
    virtual void setModelNumber(const std::optional<QString>& modelNumber);
    virtual std::optional<QString> manufacturerURL() const;
    virtual void setManufacturerURL(const std::optional<QString>& manufacturerURL);
    virtual std::optional<QString> modelURL() const;
    virtual void setModelURL(const std::optional<QString>& modelURL);
    virtual std::optional<QString> shortName() const;
    virtual uint64_t priority() const;
    virtual void setPriority(uint64_t priority);
    // False for Tizen and the Fire TV family; true for the aliases of televisions that need
    // the media proxy; else the stored flag.
    virtual bool needsProxy() const;
    virtual void setNeedsProxy(bool needsProxy);
    virtual bool useRenderingControlService() const;
    virtual void setUseRenderingControlService(bool use);
    virtual bool hasReceivedServicesData() const;
    virtual void setHasReceivedServicesData(bool received);
    // 255 for Tizen, else the stored value.
    virtual int32_t maxDLNAURLLength() const;
    virtual void setMaxDLNAURLLength(int32_t length);

    // Connection permission state observers (the application watches the LG states).
    using PermissionStateObserver = std::function<void(int32_t state)>;
    uint64_t addConnectionPermissionStateObserver(PermissionStateObserver observer);
    void removeConnectionPermissionStateObserver(uint64_t token);

    // The description fields as texts for diagnostics: absent texts as "nil", flags as
    // "yes"/"no", the priority in decimal. Subclasses add their own keys.
    virtual QVariantMap descriptionDict() const;
    // "ORNXRendererDevice {friendlyName="...", modelName="...", UUID=..., location=..., ...}".
    virtual QString description() const;

    // The text, or "nil" when it is missing; nilOrString reverses it.
    static QString nullToString(const std::optional<QString>& text);
    static std::optional<QString> nilOrString(const std::optional<QString>& text);

private:
    mutable std::mutex mutex_;
    std::optional<QString> iconURL_;
    std::optional<QString> location_;
    std::optional<QString> friendlyName_;
    std::optional<QString> modelName_;
    std::optional<QString> modelNumber_;
    std::optional<QString> alias_;
    std::optional<QString> uuid_;
    std::optional<QString> manufacturer_;
    std::optional<QString> manufacturerURL_;
    std::optional<QString> modelURL_;
    std::optional<QString> modelDescription_;
    std::optional<QString> productCap_;
    std::optional<QString> applicationURL_;
    std::optional<QString> shortName_;
    std::optional<QString> host_;
    uint64_t priority_ = 0;
    bool needsProxy_ = false;
    ORNXCodecList supportedCodecs_;
    std::optional<QStringList> supportedContainers_;
    std::optional<QStringList> supportedProtocols_;
    bool useRenderingControlService_ = false;
    bool canMute_ = false;
    bool canControlVolume_ = false;
    bool hasReceivedServicesData_ = false;
    std::optional<QString> resolution_ = QString(QLatin1String(""));
    bool supportsNativeHLS_ = false;
    bool isCurrentDevice_ = false;
    bool isActive_ = false;
    int32_t mrType_ = 0;
    int32_t maxDLNAURLLength_ = kDefaultMaxDLNAURLLength;
    int32_t connectionPermissionState_ = kNoConnectionPermissionState;
    double playbackAccelerationMarginSec_ = 0;
    std::map<uint64_t, std::shared_ptr<PermissionStateObserver>> permissionObservers_;
    uint64_t nextObserverToken_ = 1;
};
