// The renderer capability database: one capability list (a property list) turned into
// tables that tell, for a DLNA renderer, its alias, the UPnP action sequence for a new
// item, its workarounds, its action response time-outs, its capabilities, its key-value
// settings and the path-extension and content-type mappings the HTTP server applies.
//
// Lists come from the applied list of the previous run (Library folder), the cache
// ("capabilities.plist", replaced by a downloaded list that is newer) and the two lists
// built into the program. Lists are applied on the main thread; every table is replaced
// as one unit under the manager's lock, which every lookup takes, so any thread may ask.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "platform/Guarded.h"

class ORNXRendererDevice;
class ORNXRendererCapabilityList;
class ORNXRendererSequences;
class ORNXRendererWorkarounds;
class ORNXRendererResponseTimeouts;
class ORNXCapabilityTables;
class ORNXCapabilityDownload;
struct ORNXCapabilityListDocument;

class ORNXRendererCapabilitiesManager {
public:
    // The setting that holds the https URL of the capability-list update; empty (the
    // default) means no download.
    static inline const QString kUpdateURLSettingKey = QStringLiteral("ORNXCapabilitiesUpdateURL");

    // The process-wide database, created on first use (it applies the list of the previous run).
    static ORNXRendererCapabilitiesManager& defaultManager();
    // A separate database on the current Paths (tests); applies the previous run's list too.
    ORNXRendererCapabilitiesManager();
    ~ORNXRendererCapabilitiesManager();
    ORNXRendererCapabilitiesManager(const ORNXRendererCapabilitiesManager&) = delete;
    ORNXRendererCapabilitiesManager& operator=(const ORNXRendererCapabilitiesManager&) = delete;

    // --- Loading and applying (main thread)

    // First start: when the Library folder holds no applied list yet, applies (and so
    // persists) the initial built-in list. True when it applied it.
    bool applyInitialListIfNeeded();
    // SDK start: loads the cache, else the bundle's list, else the built-in standard list;
    // starts the update download; applies what was loaded.
    bool setDefaultDevicesList();
    // Parses a property list and applies it; false when it does not parse.
    bool setDevicesListFromData(const QByteArray& data);
    // Applies a parsed list (its pattern tables are tried in the map's key order).
    bool setDevicesListFromPropertyList(const QVariantMap& list);
    // A base64 list handed over by a host (ignored when ORNXLocalUPnPSettings is on); the
    // registry then re-offers its unsupported devices. Called off the main thread, the list
    // is applied later on the main thread.
    void loadDeviceCapabilities(const QString& base64);
    // When not empty, only these aliases are recognised.
    void setSupportedAliases(const QStringList& aliases);
    QStringList supportedAliases() const;
    // Starts the update download from the URL setting (https only); nothing when unset.
    void updateCapabilitiesPList();
    // True while an update download is under way (main thread).
    bool isUpdateRunning() const;

    // The two lists built into the program (XML property lists without a version).
    static QByteArray standardCapabilities();
    static QByteArray initialCapabilities();

    // --- Files
    static QString libraryPath();
    QString libAppSupportPath() const;  // the cache folder, created when missing
    QString capListPath() const;        // .../capabilities.plist
    QString tmpCapListPath() const;     // .../tmp_capabilities.plist
    QString appliedListPath() const;    // Library/RendererCapabilities.plist
    bool loadCapabilitiesPList();
    bool loadCapabilitiesPListFromPath(const QString& path);
    bool parsePlistWithData(const QByteArray& data);
    // Writes the list as XML to the temporary file, then renames it over the cache, so the
    // cache is always either the old or the new list.
    bool writeToCachePList(const ORNXCapabilityListDocument& list);
    // Replaces the cache with the bundle's "capabilities.plist" and loads it; the bundle
    // path, or std::nullopt when the bundle has none.
    std::optional<QString> copyInternalCapabilitiesPList();
    // Whether a downloaded list replaces the one in force: its version must be greater than
    // the bundle list's; without a bundle list every download is taken.
    bool isDownloadedCapPlistNew(const ORNXCapabilityListDocument& downloaded);
    // The list most recently loaded from a file or data (empty when none).
    QVariantMap plistDict() const;

    // --- Tables in force (copies)
    QVariantMap aliases() const;
    QStringList aliasPatterns() const;  // in the order they are tried
    QVariantMap aliasesByManufacturer() const;
    QVariantMap sequenceDescriptions() const;
    QStringList rendererCapabilityListKeys() const;
    QStringList rendererSequenceListKeys() const;
    QStringList rendererWorkaroundsListKeys() const;
    QStringList actionResponseTimeoutKeys() const;
    QVariantMap extensionMappings() const;
    QVariantMap contentTypeMappings() const;
    QVariantMap keyValueSettings() const;
    // The version text of the list in force (std::nullopt when it carries none).
    std::optional<QString> currentVersion() const;

    // --- Lookups (any thread)

    // The device's alias by the alias rules; the rules may store an alias in the device.
    std::optional<QString> aliasForRendererDevice(ORNXRendererDevice* device) const;
    // The model name the pattern tables are matched against ("NMR" for Philips, ...).
    std::optional<QString> modelNameForRendererDevice(const ORNXRendererDevice* device) const;
    // Aliases a device keeps untouched ("ROKU").
    static QStringList validAliasses();
    // Stores the device's alias in it and answers whether it is supported.
    bool isMediaRendererSupported(ORNXRendererDevice* device) const;
    bool isMediaRendererSupportLimited() const;
    // Looked up by the device's exact model name first, then by its alias.
    std::shared_ptr<const ORNXRendererCapabilityList> getCapabilitiesForDevice(
        ORNXRendererDevice* device) const;
    std::shared_ptr<const ORNXRendererSequences> getSequencesForDevice(ORNXRendererDevice* device) const;
    std::shared_ptr<const ORNXRendererWorkarounds> getWorkaroundsForDevice(ORNXRendererDevice* device) const;
    std::shared_ptr<const ORNXRendererResponseTimeouts> getResponseTimeoutsForDevice(
        ORNXRendererDevice* device) const;
    // Looked up by alias only.
    std::optional<QVariantMap> keyValueSettingsForDevice(ORNXRendererDevice* device) const;
    // The path with "." and the alias's replacement extension appended when it maps the
    // path's lower-case extension to another one; else the path unchanged. Device may be null.
    QString mappedPath(const QString& path, ORNXRendererDevice* device) const;
    // The alias's replacement MIME type, else the type unchanged. Device may be null.
    QString mappedContentType(const QString& contentType, ORNXRendererDevice* device) const;
    bool isContentTypeMapped(const QString& contentType, ORNXRendererDevice* device) const;
    // For "SharpTV" only: the mapped type and its DLNA content features (std::nullopt for
    // types without fixed features); other aliases leave both outputs untouched.
    void getContentType(std::optional<QString>& outContentType, std::optional<QString>& outContentFeatures,
                        const QString& contentType, ORNXRendererDevice* device) const;

private:
    bool applyDocument(const ORNXCapabilityListDocument& document);
    void persistAppliedList(const ORNXCapabilityListDocument& document);
    void downloadFinished(const QByteArray& body, const QString& error);
    void requestRecheckOfUnsupportedDevices();
    std::shared_ptr<const ORNXCapabilityTables> tables() const;
    std::optional<QString> aliasWithTables(ORNXRendererDevice* device,
                                           const ORNXCapabilityTables& tables) const;

    // Replaced on the main thread, read from any thread.
    struct State {
        std::shared_ptr<const ORNXCapabilityTables> tables;
        QStringList supportedAliases;
        std::shared_ptr<const ORNXCapabilityListDocument> plistDocument;
    };
    orv::Guarded<State> state_;
    std::unique_ptr<ORNXCapabilityDownload> download_;  // main thread only
};
