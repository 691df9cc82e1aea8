// The codecs, containers and protocols each kind of player device plays, from the data file
// "CodecCache" (the Library copy when there is one, else the bundle's). A renderer device's
// kind is its alias from the capability database.
#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "ORNXModel/ORNXCodec.h"
#include "platform/Guarded.h"
#include "platform/Value.h"

class ORNXPlayerDevice;

class ORNXPlayerCapabilitiesCache {
public:
    static inline const QString kResourceName = QStringLiteral("CodecCache");
    static inline const QString kCodecsType = QStringLiteral("codecs");
    static inline const QString kContainersType = QStringLiteral("containers");
    static inline const QString kProtocolsType = QStringLiteral("protocols");

    static ORNXPlayerCapabilitiesCache& sharedPlayerCapabilitiesCache();
    // A cache over the given contents (tests); none: no "CodecCache" resource.
    explicit ORNXPlayerCapabilitiesCache(std::optional<orv::Value> contents);
    ORNXPlayerCapabilitiesCache(const ORNXPlayerCapabilitiesCache&) = delete;
    ORNXPlayerCapabilitiesCache& operator=(const ORNXPlayerCapabilitiesCache&) = delete;

    // "iDevice" for a device of type 1, "Unknown" for other non-renderers, else the alias the
    // capability database gives (or "Unsupported").
    static QString playerDeviceName(const std::shared_ptr<ORNXPlayerDevice>& device);
    static QString keyPathForPlayerDeviceWithName(const QString& name, const QString& capsType);

    // Stores the value under the name and type; dropped when there is no cache.
    void setCacheValue(const orv::Value& value, const QString& name, const QString& capsType);
    std::optional<orv::Value> cachedValueForPlayerDeviceWithName(const QString& name,
                                                            const QString& capsType) const;

    // The cached codec texts of the device's kind as codecs (malformed texts left out).
    ORNXCodecList codecsForPlayerDevice(const std::shared_ptr<ORNXPlayerDevice>& device) const;
    std::optional<QStringList> containersForPlayerDevice(
        const std::shared_ptr<ORNXPlayerDevice>& device) const;
    std::optional<QStringList> protocolsForPlayerDevice(
        const std::shared_ptr<ORNXPlayerDevice>& device) const;
    void updateCodecs(const QStringList& codecStrings, const std::shared_ptr<ORNXPlayerDevice>& device);
    void updateContainers(const QStringList& containers, const std::shared_ptr<ORNXPlayerDevice>& device);
    void updateProtocols(const QStringList& protocols, const std::shared_ptr<ORNXPlayerDevice>& device);
    // Writes the whole cache back to the Library copy of "CodecCache" (a binary property
    // list); nothing when there is no cache.
    bool writeCache() const;
    std::optional<QVariantMap> contents() const;

private:
    std::optional<QStringList> stringsForDevice(const std::shared_ptr<ORNXPlayerDevice>& device,
                                                const QString& capsType) const;

    // Device kind -> type -> value; none without a "CodecCache". Read and updated from any thread.
    orv::Guarded<std::optional<QVariantMap>> cache_;
};
