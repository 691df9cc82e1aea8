#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ORNXCommon/ORNXBase64.h"
#include "ORNXCommon/ORNXCommon.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXResourceManager.h"
#include "ORNXModel/renderers/ORNXCapabilityDownload.h"
#include "ORNXModel/renderers/ORNXCapabilityListDocument.h"
#include "ORNXModel/renderers/ORNXCapabilityTables.h"
#include "ORNXModel/renderers/ORNXRendererAliasRules.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "ORNXModel/renderers/ORNXVersionText.h"
#include "platform/Check.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace {

const QString kAppliedListResource = QStringLiteral("RendererCapabilities");
const QString kPlistExtension = QStringLiteral("plist");
const QString kCacheFileName = QStringLiteral("capabilities.plist");
const QString kTmpCacheFileName = QStringLiteral("tmp_capabilities.plist");
// A list file on disk is as small as a downloaded one; anything larger is not a list.
constexpr qint64 kMaxListFileBytes = ORNXCapabilityDownload::kMaxBodyBytes;

// The messages carry their own "Capabilities Manager: " prefix.
// Each caller keeps its own log budget.
void logCM(const QString& message, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLog(nullptr, message, false, site);
}

std::optional<QByteArray> readListFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (file.size() > kMaxListFileBytes) {
        logCM(QStringLiteral("Capabilities Manager: ERROR: %1 is larger than %2 bytes")
                  .arg(path, QString::number(kMaxListFileBytes)));
        return std::nullopt;
    }
    return file.readAll();
}

QString versionText(const std::optional<QString>& version)
{
    return version.value_or(QStringLiteral("(null)"));
}

}  // namespace

// The built-in lists are a Qt resource of this static library; it must be registered
// explicitly, outside any namespace.
static void initCapabilityResources()
{
    Q_INIT_RESOURCE(capabilities);
}

ORNXRendererCapabilitiesManager& ORNXRendererCapabilitiesManager::defaultManager()
{
    // Never destroyed: lookups may come from any thread until the process ends.
    static auto* manager = new ORNXRendererCapabilitiesManager;
    return *manager;
}

ORNXRendererCapabilitiesManager::ORNXRendererCapabilitiesManager()
    : state_(State{std::make_shared<const ORNXCapabilityTables>(), {}, nullptr})
{
    // The list applied by the previous run (the Library copy, else the bundle's).
    const auto data =
        ORNXResourceManager::sharedResourceManager().dataFromResource(kAppliedListResource, kPlistExtension);
    if (!data) return;
    QString error;
    if (auto document = ORNXCapabilityListDocument::fromData(*data, &error))
        applyDocument(*document);
    else
        logCM(QStringLiteral("Capabilities Manager: PROPERTY LIST PARSE ERROR: %1").arg(error));
}

ORNXRendererCapabilitiesManager::~ORNXRendererCapabilitiesManager() = default;

// ---- Built-in lists

QByteArray ORNXRendererCapabilitiesManager::standardCapabilities()
{
    initCapabilityResources();
    QFile file(QStringLiteral(":/capabilities/standard-capability-list.plist"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ORNXRendererCapabilitiesManager::initialCapabilities()
{
    initCapabilityResources();
    QFile file(QStringLiteral(":/capabilities/initial-capability-list.plist"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- Paths

QString ORNXRendererCapabilitiesManager::libraryPath()
{
    return orv::Paths::library();
}

QString ORNXRendererCapabilitiesManager::libAppSupportPath() const
{
    const QString path = libraryPath() + QStringLiteral("/Application Support/Orvantide/ORNXDLNA");
    if (!QFileInfo(path).isDir() && !orv::Paths::ensureDir(path))
        logCM(
            QStringLiteral("Capabilities Manager: Failed to create library app support directory at: %1 with "
                           "error: %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return path;
}

QString ORNXRendererCapabilitiesManager::capListPath() const
{
    return libAppSupportPath() + QLatin1Char('/') + kCacheFileName;
}

QString ORNXRendererCapabilitiesManager::tmpCapListPath() const
{
    return libAppSupportPath() + QLatin1Char('/') + kTmpCacheFileName;
}

QString ORNXRendererCapabilitiesManager::appliedListPath() const
{
    return ORNXResourceManager::sharedResourceManager().pathForResourceInLibrary(kAppliedListResource,
                                                                                 kPlistExtension);
}

// ---- Loading

bool ORNXRendererCapabilitiesManager::applyInitialListIfNeeded()
{
    if (QFileInfo::exists(appliedListPath())) return false;
    return setDevicesListFromData(initialCapabilities());
}

bool ORNXRendererCapabilitiesManager::setDefaultDevicesList()
{
    if (loadCapabilitiesPList()) {
        logCM(QStringLiteral("Capabilities Manager: CapabilitiesPList loaded from cache at: %1")
                  .arg(capListPath()));
    } else if (!copyInternalCapabilitiesPList()) {
        if (parsePlistWithData(standardCapabilities()))
            logCM(QStringLiteral("Capabilities Manager: hard coded CapabilitiesPList loaded (default)"));
    }

    updateCapabilitiesPList();

    const auto document = state_.get(&State::plistDocument);
    if (!document) {
        logCM(QStringLiteral("Capabilities Manager: ERROR: NO PROPERTY LIST LOADED ERROR"));
        return false;
    }
    return applyDocument(*document);
}

bool ORNXRendererCapabilitiesManager::loadCapabilitiesPList()
{
    return loadCapabilitiesPListFromPath(capListPath());
}

bool ORNXRendererCapabilitiesManager::loadCapabilitiesPListFromPath(const QString& path)
{
    const auto data = readListFile(path);
    return data && parsePlistWithData(*data);
}

bool ORNXRendererCapabilitiesManager::parsePlistWithData(const QByteArray& data)
{
    QString error;
    auto document = ORNXCapabilityListDocument::fromData(data, &error);
    if (!document) {
        logCM(QStringLiteral("Capabilities Manager: PROPERTY LIST PARSE ERROR: %1").arg(error));
        return false;
    }
    state_.put(&State::plistDocument,
               std::make_shared<const ORNXCapabilityListDocument>(std::move(*document)));
    return true;
}

QVariantMap ORNXRendererCapabilitiesManager::plistDict() const
{
    const auto document = state_.get(&State::plistDocument);
    return document ? document->list : QVariantMap();
}

std::optional<QString> ORNXRendererCapabilitiesManager::copyInternalCapabilitiesPList()
{
    const QString bundleList = orv::Paths::bundle() + QLatin1Char('/') + kCacheFileName;
    const bool present = QFileInfo(bundleList).isFile();
    logCM(QStringLiteral("Capabilities Manager: internalCapPlist: %1")
              .arg(present ? bundleList : QStringLiteral("(null)")));
    if (!present) return std::nullopt;
    // Copied beside the cache, then renamed over it, so the cache is never missing.
    const QString tmpPath = tmpCapListPath();
    QFile::remove(tmpPath);
    if (QFile::copy(bundleList, tmpPath) && std::rename(QFile::encodeName(tmpPath).constData(),
                                                        QFile::encodeName(capListPath()).constData()) == 0)
        logCM(QStringLiteral("Capabilities Manager: Cache updated with internal capabilities.plist"));
    else
        logCM(QStringLiteral("Capabilities Manager: Failed to write Capabilities plist to cache at: %1")
                  .arg(tmpPath));
    loadCapabilitiesPListFromPath(capListPath());
    return bundleList;
}

bool ORNXRendererCapabilitiesManager::writeToCachePList(const ORNXCapabilityListDocument& document)
{
    const QString tmpPath = tmpCapListPath();
    const QString cachePath = capListPath();
    QFile::remove(tmpPath);
    QFile file(tmpPath);
    const QByteArray xml = document.serialized(orv::Plist::Format::Xml);
    const bool written = !xml.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(xml) == xml.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written) {
        logCM(QStringLiteral("Capabilities Manager: Failed to write Capabilities plist to cache at: %1")
                  .arg(tmpPath));
        QFile::remove(tmpPath);
        return false;
    }
    // rename() replaces the old cache in one step: a crash leaves the old or the new list.
    if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(cachePath).constData()) != 0) {
        logCM(QStringLiteral("Capabilities Manager: Failed to write Capabilities plist to cache Error: %1")
                  .arg(QString::fromLocal8Bit(std::strerror(errno))));
        QFile::remove(tmpPath);
        return false;
    }
    logCM(QStringLiteral("Capabilities Manager: Capabilities plist written to cache at: %1").arg(cachePath));
    return true;
}

// ---- Applying

bool ORNXRendererCapabilitiesManager::setDevicesListFromData(const QByteArray& data)
{
    QString error;
    const auto document = ORNXCapabilityListDocument::fromData(data, &error);
    if (!document) {
        logCM(QStringLiteral("PROPERTY LIST PARSE ERROR: %1").arg(error));
        return false;
    }
    return applyDocument(*document);
}

bool ORNXRendererCapabilitiesManager::setDevicesListFromPropertyList(const QVariantMap& list)
{
    return applyDocument(ORNXCapabilityListDocument::fromMap(list));
}

bool ORNXRendererCapabilitiesManager::applyDocument(const ORNXCapabilityListDocument& document)
{
    logCM(QStringLiteral("Capabilities Manager: Current Capabilities plist version %1")
              .arg(versionText(document.version())));
    // Every table is built before any is replaced; readers see the old or the new list whole.
    state_.put(&State::tables, std::make_shared<const ORNXCapabilityTables>(document, supportedAliases()));
    persistAppliedList(document);
    requestRecheckOfUnsupportedDevices();
    return true;
}

void ORNXRendererCapabilitiesManager::persistAppliedList(const ORNXCapabilityListDocument& document)
{
    ORNXResourceManager::sharedResourceManager().updateResource(
        kAppliedListResource, kPlistExtension, document.serialized(orv::Plist::Format::Binary));
}

void ORNXRendererCapabilitiesManager::requestRecheckOfUnsupportedDevices()
{
    orv::MainThread::post([] {
        if (auto registry = ORNXRendererRegistry::defaultRegistry()) registry->recheckUnsupportedDevices();
    });
}

void ORNXRendererCapabilitiesManager::loadDeviceCapabilities(const QString& base64)
{
    // Lists are applied on the main thread only, so applications (and the persisted copy)
    // follow one another in order.
    if (!orv::MainThread::isMainThread()) {
        orv::MainThread::post([this, base64] { loadDeviceCapabilities(base64); });
        return;
    }
    bool applied = false;
    if (!ORNXCommon::EnvironmentVariableEnabled("ORNXLocalUPnPSettings")) {
        const QByteArray data = ORNXBase64::decode(base64).value_or(QByteArray());
        logCM(QString::fromUtf8(data));
        applied = setDevicesListFromData(data);
        if (applied) logCM(QStringLiteral("Loaded renderer capabilities."));
    }
    // A successful application has asked for the recheck already.
    if (!applied) requestRecheckOfUnsupportedDevices();
}

void ORNXRendererCapabilitiesManager::setSupportedAliases(const QStringList& aliases)
{
    state_.put(&State::supportedAliases, aliases);
}

QStringList ORNXRendererCapabilitiesManager::supportedAliases() const
{
    return state_.get(&State::supportedAliases);
}

// ---- Update download

void ORNXRendererCapabilitiesManager::updateCapabilitiesPList()
{
    const QString setting = orv::Settings::standard().stringValue(kUpdateURLSettingKey).trimmed();
    if (setting.isEmpty()) return;  // no update source configured
    const QUrl url(setting, QUrl::StrictMode);
    if (!ORNXCapabilityDownload::isAllowedURL(url)) {
        logCM(QStringLiteral(
                  "Capabilities Manager: ERROR: refusing to download the capability list from \"%1\": "
                  "only https is allowed")
                  .arg(setting));
        return;
    }
    const auto start = [this, url] {
        ORNX_DCHECK_ON_MAIN();
        if (!download_) download_ = std::make_unique<ORNXCapabilityDownload>();
        QString refusal;
        if (!download_->start(
                url, [this](const QByteArray& body, const QString& error) { downloadFinished(body, error); },
                &refusal))
            logCM(QStringLiteral("Capabilities Manager: capability list download not started: %1")
                      .arg(refusal));
    };
    // The download and its completion belong to the main thread.
    if (orv::MainThread::isMainThread())
        start();
    else
        orv::MainThread::post(start);
}

bool ORNXRendererCapabilitiesManager::isUpdateRunning() const
{
    ORNX_DCHECK_ON_MAIN();
    return download_ && download_->isRunning();
}

void ORNXRendererCapabilitiesManager::downloadFinished(const QByteArray& body, const QString& error)
{
    if (!error.isEmpty()) {
        logCM(QStringLiteral("Capabilities Manager: Failed to download Capabilities plist with error: %1")
                  .arg(error));
        return;
    }
    if (body.isEmpty()) {
        logCM(QStringLiteral("Capabilities Manager: Capabilities plist downloaded data = nil"));
        return;
    }
    logCM(QStringLiteral("Capabilities Manager: Capabilities plist downloaded %1 bytes").arg(body.size()));
    QString parseError;
    const auto document = ORNXCapabilityListDocument::fromData(body, &parseError);
    if (!document) {
        logCM(
            QStringLiteral("Capabilities Manager: DOWNLOADED PROPERTY LIST PARSE ERROR: %1").arg(parseError));
        return;
    }
    logCM(QStringLiteral("Capabilities Manager: Downloaded Capabilities plist version %1")
              .arg(versionText(document->version())));
    if (!isDownloadedCapPlistNew(*document)) return;
    if (!writeToCachePList(*document)) return;
    logCM(QStringLiteral("Capabilities Manager: Cache updated with download Capabilities plist"));
    if (!loadCapabilitiesPList()) return;
    if (const auto loaded = state_.get(&State::plistDocument)) applyDocument(*loaded);
}

// A downloaded list is new when its version is greater than the bundle list's; a bundle list
// or a download without a version drops the download, and the bundle list is applied again.
// Without a bundle list every download that parses is new, whatever its version.
bool ORNXRendererCapabilitiesManager::isDownloadedCapPlistNew(const ORNXCapabilityListDocument& downloaded)
{
    if (!copyInternalCapabilitiesPList()) return true;
    const auto bundle = state_.get(&State::plistDocument);
    const auto bundleVersion = bundle ? bundle->version() : std::nullopt;
    logCM(QStringLiteral("Capabilities Manager: Internal plist version: [%1] Downloaded plist version: [%2]")
              .arg(versionText(bundleVersion), versionText(downloaded.version())));
    const auto reference = ORNXVersionText::parse(bundleVersion);
    const auto downloadedVersion = ORNXVersionText::parse(downloaded.version());
    if (!reference || !downloadedVersion || ORNXVersionText::compare(*reference, *downloadedVersion) >= 0) {
        logCM(
            QStringLiteral("Capabilities Manager: Internal plist version is greater than or equal to "
                           "Downloaded plist version"));
        if (bundle) applyDocument(*bundle);
        return false;
    }
    logCM(QStringLiteral(
        "Capabilities Manager: Downloaded plist version is greater than Internal plist version"));
    return true;
}

// ---- Tables

std::shared_ptr<const ORNXCapabilityTables> ORNXRendererCapabilitiesManager::tables() const
{
    return state_.get(&State::tables);
}

QVariantMap ORNXRendererCapabilitiesManager::aliases() const
{
    return tables()->aliasesMap;
}
QStringList ORNXRendererCapabilitiesManager::aliasPatterns() const
{
    return tables()->aliases.patterns();
}
QVariantMap ORNXRendererCapabilitiesManager::aliasesByManufacturer() const
{
    return tables()->aliasesByManufacturerMap;
}
QVariantMap ORNXRendererCapabilitiesManager::sequenceDescriptions() const
{
    return tables()->sequenceDescriptions;
}
QVariantMap ORNXRendererCapabilitiesManager::extensionMappings() const
{
    return tables()->extensionMappings;
}
QVariantMap ORNXRendererCapabilitiesManager::contentTypeMappings() const
{
    return tables()->contentTypeMappings;
}
QVariantMap ORNXRendererCapabilitiesManager::keyValueSettings() const
{
    return tables()->keyValueSettings;
}
std::optional<QString> ORNXRendererCapabilitiesManager::currentVersion() const
{
    return tables()->version;
}

namespace {
template <class Map>
QStringList keysOf(const Map& map)
{
    QStringList keys;
    for (const auto& entry : map) keys.append(entry.first);
    return keys;
}
}  // namespace

QStringList ORNXRendererCapabilitiesManager::rendererCapabilityListKeys() const
{
    return keysOf(tables()->rendererCapabilityLists);
}
QStringList ORNXRendererCapabilitiesManager::rendererSequenceListKeys() const
{
    return keysOf(tables()->rendererSequenceLists);
}
QStringList ORNXRendererCapabilitiesManager::rendererWorkaroundsListKeys() const
{
    return keysOf(tables()->rendererWorkaroundsLists);
}
QStringList ORNXRendererCapabilitiesManager::actionResponseTimeoutKeys() const
{
    return keysOf(tables()->actionResponseTimeouts);
}
