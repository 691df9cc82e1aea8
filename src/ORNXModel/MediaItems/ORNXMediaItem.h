// One playable thing (a local file, a remote stream, an image or the live screen stream):
// its metadata in the vocabulary of UPnP content directories, its media and app types, flags,
// its resources (one per rendition), the options of the playback request and the last
// DIDL-Lite text generated for it.
#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <optional>

#include "ORNXModel/MediaItems/ORNXDidlRendererInfo.h"
#include "ORNXModel/MediaItems/ORNXMediaItemResource.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/ORNXPlaybackOptions.h"
#include "platform/Guarded.h"
#include "platform/Value.h"

class ORNXMediaItem;
class ORNXRendererController;
class ORNXPlayerDevice;
struct ORNXDidlObject;
using ORNXMediaItemRef = std::shared_ptr<ORNXMediaItem>;
using ORNXMediaItemArray = QList<ORNXMediaItemRef>;

class ORNXMediaItem {
public:
    using Text = std::optional<QString>;

    // Media-type string prefix of the object IDs this system writes into DIDL-Lite.
    static constexpr const char* kMediaTypePrefix = "orvantide.mediatype";
    // Parent ID that marks the splash (logo) item.
    static constexpr const char* kSplashParentID = "orvantide.splash";
    // Author role that carries the app type through DIDL-Lite.
    static constexpr const char* kServiceTypeRole = "ServiceType";
    // Marker of metadata whose resource URL may carry raw ampersands (repaired on reading).
    static constexpr const char* kYouTubeAuthorMarker = "YouTube</upnp:author>";
    // Renderer workarounds the DIDL-Lite writer honours.
    static constexpr const char* kWorkaroundUnescapeURLInDidl = "UnescapeURLInDidl";
    static constexpr const char* kWorkaroundNoSemicolonInProtocolInfo = "NoSemicolonInProtocolInfo";
    // Duration sent for photos and items without duration to renderers that refuse items
    // without one ("PanasonicTV", "TCLTV", "LGDLNATV"): 23 hours.
    static constexpr int64_t kPlaceholderDurationSeconds = 82800;
    static constexpr const char* kGenericContentType = "application/octet-stream";

    // The common initialisation: an empty resource list, restricted NO, loggedIn YES,
    // shareable NO, both indexes -1.
    ORNXMediaItem();
    virtual ~ORNXMediaItem() = default;
    ORNXMediaItem(const ORNXMediaItem&) = delete;
    ORNXMediaItem& operator=(const ORNXMediaItem&) = delete;

    static ORNXMediaItemRef create() { return std::make_shared<ORNXMediaItem>(); }
    // One resource holding the URI, shareable YES, no playback options.
    static ORNXMediaItemRef createWithUri(const Text& uri, const Text& title);
    static ORNXMediaItemRef createWithUri(const Text& uri, const Text& title, int64_t durationSeconds);
    // An item with one resource with the empty URI and the given ID and types.
    static ORNXMediaItemRef createWithID(const Text& objectID, int32_t appType, int32_t mediaType);
    // A copy with its own resources; topic, sambaType and playback options are not taken.
    static ORNXMediaItemRef createWithMediaItem(const ORNXMediaItem& source);
    // From DIDL-Lite text (a renderer's metadata): the first object of the text; a plain
    // item when the text is missing, refused or holds no object.
    static ORNXMediaItemRef createWithMetadata(const Text& metadata);
    // From a DIDL-Lite object; `setDidl` says whether the object's own text becomes `didl`.
    static ORNXMediaItemRef createWithDidlObject(const ORNXDidlObject& object, bool setDidl = true);
    // Archive form (a property-list dictionary with the item's keys).
    static ORNXMediaItemRef decode(const orv::Value& archived);
    QVariantMap encode() const;

    // ---- resources
    const ORNXMediaItemResourceList& mediaItemResourceList() const { return resources_; }
    const ORNXMediaItemResourceList& resourceList() const { return resources_; }
    void setMediaItemResourceList(const ORNXMediaItemResourceList& resources) { resources_ = resources; }
    int64_t itemResourcesCount() const { return resources_.size(); }
    void addResource(const ORNXMediaItemResourceRef& resource);
    // The resource the item plays: index 0, or for photos of a local media server the large
    // rendition. Creates and appends an empty resource when there is none.
    ORNXMediaItemResourceRef mainResource();
    Text uri();
    void setUri(const Text& uri);
    // The resource of the given DLNA size class ("LRG", "MED", "SM", "TN"; empty: the
    // largest), chosen by the media-filtering registry; none on an empty list.
    ORNXMediaItemResourceRef findResourceWithDLNASize(const QString& sizeTag);
    ORNXMediaItemResourceRef bestResource() const;
    ORNXMediaItemResourceRef bestResourceForPlayerDevice(
        const std::shared_ptr<ORNXPlayerDevice>& device) const;
    int64_t indexOfBestResource() const { return indexOfBestResource_; }
    void setIndexOfBestResource(int64_t index) { indexOfBestResource_ = index; }
    int64_t iDeviceBestResource() const { return iDeviceBestResource_; }
    void setIDeviceBestResource(int64_t index) { iDeviceBestResource_ = index; }

    // ---- metadata
    const Text& classType() const { return classType_; }
    void setClassType(const Text& v) { classType_ = v; }
    const Text& classFriendlyName() const { return classFriendlyName_; }
    void setClassFriendlyName(const Text& v) { classFriendlyName_ = v; }
    const Text& objectID() const { return objectID_; }
    void setObjectID(const Text& v) { objectID_ = v; }
    const Text& parentID() const { return parentID_; }
    // Stores the parent ID; "orvantide.splash" also marks the splash item.
    void setParentID(const Text& parentID);
    const Text& otherID() const { return otherID_; }
    void setOtherID(const Text& v) { otherID_ = v; }
    const Text& title() const { return title_; }
    void setTitle(const Text& v) { title_ = v; }
    const Text& creator() const { return creator_; }
    void setCreator(const Text& v) { creator_ = v; }
    const Text& artist() const { return artist_; }
    void setArtist(const Text& v) { artist_ = v; }
    const Text& album() const { return album_; }
    void setAlbum(const Text& v) { album_ = v; }
    const Text& genre() const { return genre_; }
    void setGenre(const Text& v) { genre_ = v; }
    const std::optional<QDateTime>& date() const { return date_; }
    void setDate(const std::optional<QDateTime>& v) { date_ = v; }
    const Text& exportedURL() const { return exportedURL_; }
    void setExportedURL(const Text& v) { exportedURL_ = v; }
    // The stored description text (description() is the item's log text).
    const Text& descriptionText() const { return description_; }
    void setDescription(const Text& v) { description_ = v; }
    const Text& longDescription() const { return longDescription_; }
    void setLongDescription(const Text& v) { longDescription_ = v; }
    const Text& iconUri() const { return iconUri_; }
    void setIconUri(const Text& v) { iconUri_ = v; }
    const Text& parentIconUri() const { return parentIconUri_; }
    void setParentIconUri(const Text& v) { parentIconUri_ = v; }
    const Text& region() const { return region_; }
    void setRegion(const Text& v) { region_ = v; }
    const Text& rating() const { return rating_; }
    void setRating(const Text& v) { rating_ = v; }
    const Text& rights() const { return rights_; }
    void setRights(const Text& v) { rights_ = v; }
    const Text& descriptionDate() const { return descriptionDate_; }
    void setDescriptionDate(const Text& v) { descriptionDate_ = v; }
    const Text& language() const { return language_; }
    void setLanguage(const Text& v) { language_ = v; }
    const Text& topic() const { return topic_; }
    void setTopic(const Text& v) { topic_ = v; }
    // The cached DIDL-Lite text.
    Text didl() const { return didl_.snapshot(); }
    void setDidl(const Text& v) { didl_.set(v); }
    int32_t uriOrigin() const { return uriOrigin_; }
    void setUriOrigin(int32_t v) { uriOrigin_ = v; }

    // ---- flags
    bool isContainer() const { return isContainer_; }
    void setIsContainer(bool v) { isContainer_ = v; }
    // YES exactly for the stream media types (the stored flag is storedIsStream()).
    bool isStream() const;
    bool storedIsStream() const { return isStream_; }
    void setIsStream(bool v) { isStream_ = v; }
    bool isSplash() const { return isSplash_; }
    // YES sets the parent ID to "orvantide.splash", NO to "0"; the flag itself only goes up
    // through setParentID.
    void setIsSplash(bool splash);
    bool isHistoryItem() const { return isHistoryItem_; }
    void setIsHistoryItem(bool v) { isHistoryItem_ = v; }
    bool isIrregularItem() const { return isIrregularItem_; }
    void setIsIrregularItem(bool v) { isIrregularItem_ = v; }
    bool isLocalNetworkFile() const { return isLocalNetworkFile_; }
    void setIsLocalNetworkFile(bool v) { isLocalNetworkFile_ = v; }
    bool restricted() const { return restricted_; }
    void setRestricted(bool v) { restricted_ = v; }
    bool loggedIn() const { return loggedIn_; }
    void setLoggedIn(bool v) { loggedIn_ = v; }
    bool shareable() const { return shareable_; }
    void setShareable(bool v) { shareable_ = v; }

    // ---- classification
    int32_t mediaType() const { return mediaType_; }
    // Stores the type; the stream types also set the stored stream flag and the container
    // type sets isContainer (neither is ever cleared by a later type).
    void setMediaType(int32_t mediaType);
    void setMediaTypeFromString(const QString& typeString) { mediaType_ = mediaTypeFromString(typeString); }
    void setMediaTypeFromFilename(const QString& fileName);
    // By UPnP class prefix: video 1 (257 with the stored stream flag), image 4, audio 2 (258),
    // container 8, else 0. No flag is touched.
    void setMediaTypeFromUPnPClass(const QString& upnpClass);
    int32_t appType() const { return appType_; }
    void setAppType(int32_t v) { appType_ = v; }
    bool isVideo() const
    {
        return mediaType_ == ORNXMediaTypeVideo || mediaType_ == ORNXMediaTypeVideoStream;
    }
    bool isAudio() const
    {
        return mediaType_ == ORNXMediaTypeAudio || mediaType_ == ORNXMediaTypeAudioStream;
    }
    bool isPhoto() const { return mediaType_ == ORNXMediaTypePhoto; }
    QString mediaTypeString() const;
    // Both without object ID or with equal ones, and equal app and media types.
    bool isLikeMediaItem(const ORNXMediaItem& other) const;

    static bool isVideoExtension(const QString& extension);
    static bool isAudioExtension(const QString& extension);
    static bool isPhotoExtension(const QString& extension);
    static bool arrayContainsString(const QStringList& list, const QString& text, Qt::CaseSensitivity cs);
    static int32_t mediaTypeFromString(const QString& typeString);
    static QString stringFromMediaType(int32_t mediaType);
    static int32_t appTypeFromString(const QString& appTypeString);
    static QString stringFromAppType(int32_t appType);
    static Text defaultFilenameForAppType(int32_t appType);

    // ---- other
    // The explicit file name when set (even empty); else the last path component of the
    // URI when it has an extension; else the app type's default name or the whole URI.
    Text filename();
    const Text& explicitFilename() const { return filename_; }
    void setFilename(const Text& v) { filename_ = v; }
    const std::optional<QDateTime>& dbDate() const { return dbDate_; }
    void setDbDate(const std::optional<QDateTime>& v) { dbDate_ = v; }
    int64_t dbID() const { return dbID_; }
    void setDbID(int64_t v) { dbID_ = v; }
    const Text& errorInfo() const { return errorInfo_; }
    void setErrorInfo(const Text& v) { errorInfo_ = v; }
    const std::optional<QVariantMap>& extras() const { return extras_; }
    void setExtras(const std::optional<QVariantMap>& v) { extras_ = v; }
    uint64_t sambaType() const { return sambaType_; }
    void setSambaType(uint64_t v) { sambaType_ = v; }
    const ORNXPlaybackOptionsRef& playbackOptions() const { return playbackOptions_; }
    void setPlaybackOptions(const ORNXPlaybackOptionsRef& v) { playbackOptions_ = v; }
    // The date in the current locale's short format, or "" without a date.
    QString shortDateString() const;
    // Log text: "'<objectID>' '<title>' '<uri>'".
    QString description();
    // Writes a dump of the item to the log, one line per field.
    void print();

    // ---- DIDL-Lite and DLNA
    // The DIDL-Lite text for playing `uri` on the renderer; stored as `didl`.
    QString getDidlForURI(const QString& uri, const ORNXRendererController* renderer);
    QString getDidlForURI(const QString& uri, const ORNXDidlRendererInfo& renderer);
    // `didl`, generated for the item's own URI and the current renderer when absent.
    QString getDidl();
    QString updateDidl();
    QString guessedContentType();
    Text containerForResource(const ORNXMediaItemResource& resource) const;
    static QString contentTypeForFilename(const Text& fileName);
    static QString commonDLNAExtensions();
    static Text dlnaExtensionsForFileAtPath(const QString& path, const Text& alias = std::nullopt);
    static Text dlnaExtensionsForContentType(const QString& mimeType);
    // Completes a fourth protocolInfo field with the common DLNA extensions: "*" becomes
    // them, a field without DLNA.ORG_FLAGS gets them appended; ";" trimmed from both ends.
    static QString completeDLNAExtensions(const QString& fourthField);
    // Parses a fixed sample document (one JPEG image item) and discards the item.
    static void test();

protected:
    // The field copy of createWithMediaItem (subclasses copy their own fields after it).
    void copyFrom(const ORNXMediaItem& source);

private:
    void readDidlObject(const ORNXDidlObject& object, bool setDidl);
    // getDidlForURI on the DIDL text held under its lock.
    QString didlForURI(const QString& uri, const ORNXDidlRendererInfo& renderer, Text& didl);

    ORNXMediaItemResourceList resources_;
    int64_t indexOfBestResource_ = -1;
    int64_t iDeviceBestResource_ = -1;
    Text classType_;
    Text classFriendlyName_;
    Text objectID_;
    Text parentID_;
    Text otherID_;
    Text title_;
    Text creator_;
    Text artist_;
    Text album_;
    Text genre_;
    std::optional<QDateTime> date_;
    Text exportedURL_;
    Text description_;
    Text longDescription_;
    Text iconUri_;
    Text parentIconUri_;
    Text region_;
    Text rating_;
    Text rights_;
    Text descriptionDate_;
    Text language_;
    Text topic_;
    int32_t uriOrigin_ = 0;
    bool isContainer_ = false;
    bool isStream_ = false;
    bool isSplash_ = false;
    bool isHistoryItem_ = false;
    bool isIrregularItem_ = false;
    bool isLocalNetworkFile_ = false;
    bool restricted_ = false;
    bool loggedIn_ = true;
    bool shareable_ = false;
    int32_t mediaType_ = ORNXMediaTypeUnknown;
    int32_t appType_ = ORNXAppTypeGeneric;
    Text filename_;
    std::optional<QDateTime> dbDate_;
    int64_t dbID_ = 0;
    Text errorInfo_;
    std::optional<QVariantMap> extras_;
    uint64_t sambaType_ = 0;
    ORNXPlaybackOptionsRef playbackOptions_;

    // The DIDL-Lite text may be read on another thread than the one that generates it; its
    // lock also serialises generation. The other fields belong to the item's holder.
    orv::Guarded<Text> didl_;
};
