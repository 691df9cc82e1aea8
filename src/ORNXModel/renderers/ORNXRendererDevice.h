// Base class of every playback device: the plain DLNA/UPnP renderer and the device classes
// of the brand clients (Cast, Roku, Fire TV, DIAL, LG, Samsung, relay), which derive from it
// and override the getters their protocol answers differently. Devices are held by
// std::shared_ptr.
//
// Texts are std::optional<QString>: std::nullopt is a missing value, distinct from an empty
// text (the capability database's alias rules depend on the difference).
//
// The fields are one group under the device's own lock, so any thread may read or write
// them; a reader always gets a whole old or new value. The alias in particular is assigned
// by the capability database from whichever thread asks for it.
#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ORNXModel/renderers/ORNXPlayerDevice.h"
#include "ORNXModel/renderers/ORNXPlayerPresentation.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "platform/Guarded.h"

class ORNXRendererDevice : public ORNXPlayerDevice,
                           public ORNXPlayerPresentation,
                           public std::enable_shared_from_this<ORNXRendererDevice> {
public:
    using Text = std::optional<QString>;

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
    // The stored friendly name.
    std::optional<QString> name() const override { return field(&Fields::friendlyName); }
    // Starts as the one any-codec entry "0/0/0".
    ORNXCodecList supportedCodecs() const override { return field(&Fields::supportedCodecs); }
    virtual void setSupportedCodecs(const ORNXCodecList& codecs)
    {
        fields_.put(&Fields::supportedCodecs, codecs);
    }
    std::optional<QStringList> supportedContainers() const override
    {
        return field(&Fields::supportedContainers);
    }
    virtual void setSupportedContainers(const std::optional<QStringList>& containers)
    {
        fields_.put(&Fields::supportedContainers, containers);
    }
    std::optional<QStringList> supportedProtocols() const override
    {
        return field(&Fields::supportedProtocols);
    }
    virtual void setSupportedProtocols(const std::optional<QStringList>& protocols)
    {
        fields_.put(&Fields::supportedProtocols, protocols);
    }
    int32_t deviceType() const override { return 2; }  // every renderer device is of kind 2
    QVariant protocolInfo() const override { return {}; }

    // --- ORNXPlayerPresentation, required properties
    Text friendlyName() const override { return field(&Fields::friendlyName); }
    // Also sets shortName to the first whitespace-separated word.
    void setFriendlyName(const Text& friendlyName) override;
    Text modelName() const override { return field(&Fields::modelName); }
    void setModelName(const Text& text) override { fields_.put(&Fields::modelName, text); }
    Text modelDescription() const override { return field(&Fields::modelDescription); }
    void setModelDescription(const Text& text) override { fields_.put(&Fields::modelDescription, text); }
    Text uuid() const override { return field(&Fields::uuid); }
    void setUuid(const Text& text) override { fields_.put(&Fields::uuid, text); }
    Text manufacturer() const override { return field(&Fields::manufacturer); }
    void setManufacturer(const Text& text) override { fields_.put(&Fields::manufacturer, text); }
    bool canControlVolume() const override { return field(&Fields::canControlVolume); }
    void setCanControlVolume(bool flag) override { fields_.put(&Fields::canControlVolume, flag); }
    bool canMute() const override { return field(&Fields::canMute); }
    void setCanMute(bool flag) override { fields_.put(&Fields::canMute, flag); }
    Text alias() const override { return field(&Fields::alias); }
    void setAlias(const Text& text) override { fields_.put(&Fields::alias, text); }
    Text host() const override { return field(&Fields::host); }
    void setHost(const Text& text) override { fields_.put(&Fields::host, text); }
    // 0 for the placeholder of this computer (UUID "iOS"), else 1 (DLNA); subclasses answer
    // their own kind. The stored value is kept for them.
    int32_t mrType() const override;
    void setMrType(int32_t mrType) override { fields_.put(&Fields::mrType, mrType); }
    // Always true in the base; the stored flag is kept for subclasses.
    bool isActive() const override { return true; }
    void setIsActive(bool flag) override { fields_.put(&Fields::isActive, flag); }
    Text resolution() const override { return field(&Fields::resolution); }
    void setResolution(const Text& text) override { fields_.put(&Fields::resolution, text); }
    Text productCap() const override { return field(&Fields::productCap); }
    void setProductCap(const Text& text) override { fields_.put(&Fields::productCap, text); }
    bool supportsNativePlayer() const override { return false; }
    void setSupportsNativePlayer(bool supportsNativePlayer) override {}
    bool isCurrentDevice() const override { return field(&Fields::isCurrentDevice); }
    void setIsCurrentDevice(bool flag) override { fields_.put(&Fields::isCurrentDevice, flag); }
    // True for Tizen (product capability) and for the alias "FireTV", else the stored flag.
    bool supportsNativeHLS() const override;
    void setSupportsNativeHLS(bool flag) override { fields_.put(&Fields::supportsNativeHLS, flag); }
    Text location() const override { return field(&Fields::location); }
    // Also sets host to the host part of the location (std::nullopt when it has none).
    void setLocation(const Text& location) override;
    double playbackAccelerationMarginSec() const override
    {
        return field(&Fields::playbackAccelerationMarginSec);
    }
    void setPlaybackAccelerationMarginSec(double seconds) override
    {
        fields_.put(&Fields::playbackAccelerationMarginSec, seconds);
    }
    int32_t connectionPermissionState() const override { return field(&Fields::connectionPermissionState); }
    // Observers are called on the setter's thread after every change.
    void setConnectionPermissionState(int32_t state) override;

    // --- ORNXPlayerPresentation, optional operations the base implements
    bool isIOSDevice() const override;
    bool matchesUUID(const QString& uuid) const override;
    Text iconURL() const override { return field(&Fields::iconURL); }
    void setIconURL(const Text& text) override { fields_.put(&Fields::iconURL, text); }
    Text applicationURL() const override { return field(&Fields::applicationURL); }
    void setApplicationURL(const Text& text) override { fields_.put(&Fields::applicationURL, text); }

    // --- Further description fields
    virtual Text modelNumber() const { return field(&Fields::modelNumber); }
    virtual void setModelNumber(const Text& text) { fields_.put(&Fields::modelNumber, text); }
    virtual Text manufacturerURL() const { return field(&Fields::manufacturerURL); }
    virtual void setManufacturerURL(const Text& text) { fields_.put(&Fields::manufacturerURL, text); }
    // Takes the other device's location and description fields (name, model, manufacturer),
    // as a client does that takes a discovered device over.
    void copyDescription(const ORNXRendererDevice& source);
    virtual Text modelURL() const { return field(&Fields::modelURL); }
    virtual void setModelURL(const Text& text) { fields_.put(&Fields::modelURL, text); }
    virtual Text shortName() const { return field(&Fields::shortName); }
    virtual uint64_t priority() const { return field(&Fields::priority); }
    virtual void setPriority(uint64_t priority) { fields_.put(&Fields::priority, priority); }
    // False for Tizen and the Fire TV family; true for the aliases of televisions that need
    // the media proxy; else the stored flag.
    virtual bool needsProxy() const;
    virtual void setNeedsProxy(bool flag) { fields_.put(&Fields::needsProxy, flag); }
    virtual bool useRenderingControlService() const { return field(&Fields::useRenderingControlService); }
    virtual void setUseRenderingControlService(bool use)
    {
        fields_.put(&Fields::useRenderingControlService, use);
    }
    virtual bool hasReceivedServicesData() const { return field(&Fields::hasReceivedServicesData); }
    virtual void setHasReceivedServicesData(bool flag)
    {
        fields_.put(&Fields::hasReceivedServicesData, flag);
    }
    // 255 for Tizen, else the stored value.
    virtual int32_t maxDLNAURLLength() const;
    virtual void setMaxDLNAURLLength(int32_t length) { fields_.put(&Fields::maxDLNAURLLength, length); }

    // Connection permission state observers (the application watches the LG states).
    using PermissionStateObserver = std::function<void(int32_t state)>;
    uint64_t addConnectionPermissionStateObserver(PermissionStateObserver observer);
    void removeConnectionPermissionStateObserver(uint64_t token);

    // The description fields as texts for diagnostics: absent texts as "nil", flags as
    // "yes"/"no", the priority in decimal. Subclasses add their own keys.
    virtual QVariantMap descriptionDict() const;
    // "ORNXRendererDevice {friendlyName="...", modelName="...", UUID=..., location=..., ...}".
    QString description() const override;

    // The text, or "nil" when it is missing; nilOrString reverses it.
    static QString nullToString(const std::optional<QString>& text);
    static std::optional<QString> nilOrString(const std::optional<QString>& text);

private:
    // The description: written by discovery, the brand clients and the capability database
    // on their threads, read from any thread. One group under one lock.
    struct Fields {
        Text iconURL;
        Text location;
        Text friendlyName;
        Text modelName;
        Text modelNumber;
        Text alias;
        Text uuid;
        Text manufacturer;
        Text manufacturerURL;
        Text modelURL;
        Text modelDescription;
        Text productCap;
        Text applicationURL;
        Text shortName;
        Text host;
        uint64_t priority = 0;
        bool needsProxy = false;
        ORNXCodecList supportedCodecs;
        std::optional<QStringList> supportedContainers;
        std::optional<QStringList> supportedProtocols;
        bool useRenderingControlService = false;
        bool canMute = false;
        bool canControlVolume = false;
        bool hasReceivedServicesData = false;
        Text resolution = QString(QLatin1String(""));
        bool supportsNativeHLS = false;
        bool isCurrentDevice = false;
        bool isActive = false;
        int32_t mrType = 0;
        int32_t maxDLNAURLLength = kDefaultMaxDLNAURLLength;
        int32_t connectionPermissionState = kNoConnectionPermissionState;
        double playbackAccelerationMarginSec = 0;
    };
    struct Observers {
        std::map<uint64_t, std::shared_ptr<PermissionStateObserver>> byToken;
        uint64_t nextToken = 1;
    };
    template <class M>
    M field(M Fields::*member) const
    {
        return fields_.get(member);
    }

    orv::Guarded<Fields> fields_;
    orv::Guarded<Observers> observers_;
};
