// The player-device registry: the codecs, containers and protocols each registered player
// reports, the remembered device order (setting "KnownPlayerDevices"), device queries, the
// filtering of media lists into a device view and a search view, and the rules that choose a
// media item's resource.
//
// One lock guards the dictionaries, the registered devices and the known UUIDs; every
// operation may be called from any thread.
#pragma once
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/ORNXCodec.h"
#include "platform/Mutex.h"

class ORNXMediaItemListProto;
class ORNXPlayerDevice;
namespace orv {
class Settings;
}  // namespace orv

class ORNXMediaFiltering {
public:
    using DeviceRef = std::shared_ptr<ORNXPlayerDevice>;
    using DeviceList = std::vector<DeviceRef>;
    using CodecDictionary = std::map<ORNXCodecRef, DeviceList>;
    using StringDictionary = std::map<QString, DeviceList>;
    // Called for each item that passes the device filter; set *stop to end the walk.
    using FilterBlock = std::function<void(const ORNXMediaItemRef& item, int64_t index, bool* stop)>;
    // The query filter's match operation: whether the word matches the item.
    using MatchMethod = std::function<bool(const QString& word, const ORNXMediaItemRef& item)>;

    static inline const QString kKnownPlayerDevicesKey = QStringLiteral("KnownPlayerDevices");
    // Every device ever seen is remembered; a household or office sees a few dozen players,
    // so 256 keeps every real one while bounding the settings file.
    static constexpr qsizetype kMaxKnownPlayerDevices = 256;

    static ORNXMediaFiltering& sharedORNXMediaFiltering();
    // A registry on its own settings store (tests); the shared one uses Settings::standard().
    explicit ORNXMediaFiltering(orv::Settings& settings);
    ORNXMediaFiltering(const ORNXMediaFiltering&) = delete;
    ORNXMediaFiltering& operator=(const ORNXMediaFiltering&) = delete;

    // ---- registration
    // Indexes the device's capabilities and inserts it in remembered order; a device seen
    // for the first time goes last and its UUID is remembered.
    void registerPlayerDevice(const DeviceRef& device);
    void unregisterPlayerDevice(const DeviceRef& device);
    // Re-indexes the device under the values it reports now (values it no longer reports
    // keep it).
    void updatePlayerDevice(const DeviceRef& device);
    // Moves the device and its UUID to the front and stores the UUIDs.
    void setLastUsedPlayerDevice(const DeviceRef& device);
    DeviceList playerDevices() const;        // a copy, in registered order
    CodecDictionary playableCodecs() const;  // a copy
    QStringList knownUUIDs() const;
    void storeKnownUUIDs();

    // ---- queries
    DeviceList playerDevicesCapableOfPlayingCodec(const ORNXCodecRef& codec) const;
    DeviceList playerDevicesCapableOfPlayingMediaItem(const ORNXMediaItem& item) const;
    DeviceList playerDevicesCapableOfPlayingMediaItemByExt(const ORNXMediaItem& item) const;
    DeviceList playerDevicesCapableOfPlayingMediaItem(const ORNXMediaItem& item, int32_t filterBy) const;
    DeviceList playerDevicesOfType(int32_t deviceType) const;
    // "<name> or AirPlay" for a device of type 1 and a video or audio item, else the name.
    static QString titleOfPlayerDevice(const ORNXPlayerDevice& device, const ORNXMediaItem& item);
    static bool canPlayMediaItem(const ORNXMediaItem& item, const ORNXPlayerDevice& device);
    static std::optional<QStringList> ContainersListForPlayerDevice(const ORNXPlayerDevice& device);
    static bool CanPlayMediaItemByExt(const ORNXMediaItem& item, const DeviceRef& device);
    static bool CanPlayContainer(const QString& container, const ORNXPlayerDevice& device);
    bool codecListContainsPlayableCodec(const ORNXCodecList& codecs) const;

    // ---- list filtering
    static void filterMediaList(const ORNXMediaItemListProto& list, const ORNXPlayerDevice& device,
                                bool withContainers, const FilterBlock& block);
    // Sets the list's device view to the items some registered device can play.
    void filterForCurrentDevices(ORNXMediaItemListProto& list, bool withContainers = false) const;
    // Sets the list's search view to the device-view items that match a word of the query.
    static void filterMatchingQuery(ORNXMediaItemListProto& list, const std::optional<QString>& queryString,
                                    const MatchMethod& matchMethod);

    // ---- resource choice
    // Resource order: greater width, greater height, smaller bitrate, container code 1,
    // video codec 1 first.
    static ORNXMediaItemResourceList sortedInResourceOrder(const ORNXMediaItemResourceList& resources);
    // The first resource in resource order whose codec a registered device plays (the first
    // one when no codec is registered); none when nothing matches.
    ORNXMediaItemResourceRef bestResource(const ORNXMediaItemResourceList& resources) const;
    static ORNXMediaItemResourceRef bestResource(const ORNXMediaItemResourceList& resources,
                                                 const DeviceRef& device);
    static ORNXMediaItemResourceRef bestResourceInResourceOrder(const ORNXMediaItemResourceList& sorted,
                                                                const DeviceRef& device);
    // Index of the resource of a DLNA size class, falling back to smaller classes and then
    // to the smallest resource without profile name; 0 when nothing fits, -1 (logged) for a
    // missing tag or an empty list.
    int64_t indexOfResource(const ORNXMediaItemResourceList& resources,
                            const std::optional<QString>& expectedDLNASize) const;
    // Index of the first resource whose profile name has the size tag (empty tag: the first
    // "LRG", else the first "MED" anywhere in the name); -1 when none or no tag.
    int64_t findResourceIndexWithDLNASize(const ORNXMediaItemResourceList& resources,
                                          const std::optional<QString>& sizeTag) const;
    ORNXMediaItemResourceRef findResourceWithDLNASize(const ORNXMediaItemResourceList& resources,
                                                      const std::optional<QString>& sizeTag) const;
    ORNXMediaItemResourceRef findResource(const ORNXMediaItemResourceList& resources,
                                          const std::optional<QString>& expectedDLNASize) const;
    ORNXMediaItemResourceRef findResource(const ORNXMediaItemResourceList& resources) const;
    // "mp3" for audio/mpeg, "mov" for video/quicktime, else the subtype without parameters.
    static QString ContainerForMimeType(const QString& mimeType);
    // The codec of the extension in the extension table, else the any-codec entry.
    static ORNXCodecRef CodecForExtension(const QString& extension);
    std::optional<QMap<QString, ORNXCodecRef>> containersList() const;
    void setContainersList(const std::optional<QMap<QString, ORNXCodecRef>>& list);

private:
    void loadKnownUUIDs();
    void storeKnownUUIDsLocked() ORNX_REQUIRES(mutex_);
    // Appends a newly seen UUID, dropping entries beyond the cap.
    void rememberUUID(const QString& uuid) ORNX_REQUIRES(mutex_);
    static void registerCapabilities(const ORNXCodecList& values, const DeviceRef& device,
                                     CodecDictionary& dict);
    static void registerCapabilities(const QStringList& values, const DeviceRef& device,
                                     StringDictionary& dict);
    static void unregisterCapabilities(const ORNXCodecList& values, const DeviceRef& device,
                                       CodecDictionary& dict);
    static void unregisterCapabilities(const QStringList& values, const DeviceRef& device,
                                       StringDictionary& dict);
    DeviceList orderedListOfPlayerDevicesInSet(const DeviceList* set) const ORNX_REQUIRES(mutex_);
    void logRegistration(const char* verb, const DeviceRef& device) const ORNX_REQUIRES(mutex_);
    QString describe(const DeviceList& devices) const;

    orv::Settings& settings_;
    mutable orv::Mutex mutex_;
    CodecDictionary playableCodecs_ ORNX_GUARDED_BY(mutex_);
    StringDictionary playableContainers_ ORNX_GUARDED_BY(mutex_);
    StringDictionary playableProtocols_ ORNX_GUARDED_BY(mutex_);
    DeviceList registeredPlayerDevices_ ORNX_GUARDED_BY(mutex_);
    QStringList knownUUIDs_ ORNX_GUARDED_BY(mutex_);
    // UUIDs registered or used in this run: kept first when the known list is capped.
    QSet<QString> seenThisRun_ ORNX_GUARDED_BY(mutex_);
    std::optional<QMap<QString, ORNXCodecRef>> containersList_ ORNX_GUARDED_BY(mutex_);
};
