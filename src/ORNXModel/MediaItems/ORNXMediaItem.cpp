#include "ORNXModel/MediaItems/ORNXMediaItem.h"

#include <QLocale>
#include <QUrl>
#include <array>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/ORNXArchiveCoding.h"
#include "ORNXModel/ORNXMediaFiltering.h"

namespace {

struct MediaTypeName {
    int32_t code;
    const char* typeString;
    const char* name;
};

// Type strings travel through DIDL-Lite object IDs; the person type has none of its own.
constexpr std::array kMediaTypes = {
    MediaTypeName{ORNXMediaTypeUnknown, "orvantide.mediatype.unknown", "Unknown"},
    MediaTypeName{ORNXMediaTypeVideo, "orvantide.mediatype.video", "Video"},
    MediaTypeName{ORNXMediaTypeAudio, "orvantide.mediatype.audio", "Audio"},
    MediaTypeName{ORNXMediaTypePhoto, "orvantide.mediatype.photo", "Photo"},
    MediaTypeName{ORNXMediaTypeContainer, "orvantide.mediatype.container", "Container"},
    MediaTypeName{ORNXMediaTypeChannel, "orvantide.mediatype.channel", "Channel"},
    MediaTypeName{ORNXMediaTypePerson, "orvantide.mediatype.unknown", "Person"},
    MediaTypeName{ORNXMediaTypeVideoStream, "orvantide.mediatype.videostream", "VideoStream"},
    MediaTypeName{ORNXMediaTypeAudioStream, "orvantide.mediatype.audiostream", "AudioStream"},
};

// The only type strings read back (container and channel read as unknown).
constexpr std::array kReadableMediaTypes = {
    MediaTypeName{ORNXMediaTypeVideoStream, "orvantide.mediatype.videostream", ""},
    MediaTypeName{ORNXMediaTypeVideo, "orvantide.mediatype.video", ""},
    MediaTypeName{ORNXMediaTypeAudioStream, "orvantide.mediatype.audiostream", ""},
    MediaTypeName{ORNXMediaTypeAudio, "orvantide.mediatype.audio", ""},
    MediaTypeName{ORNXMediaTypePhoto, "orvantide.mediatype.photo", ""},
};

struct AppTypeName {
    int32_t code;
    const char* name;
    const char* defaultFilename;  // for URLs without a file extension
};

constexpr std::array kAppTypes = {
    AppTypeName{ORNXAppTypeVideoPodcasts, "VideoPodcasts", nullptr},
    AppTypeName{ORNXAppTypeFacebook, "Facebook", nullptr},
    AppTypeName{ORNXAppTypeShoutcast, "Shoutcast", "shoutcast.mp3"},
    AppTypeName{ORNXAppTypeFlickr, "Flickr", nullptr},
    AppTypeName{ORNXAppTypeYouTube, "YouTube", "youtube.mp4"},
    AppTypeName{ORNXAppTypePicasa, "Picasa", nullptr},
    AppTypeName{ORNXAppTypeIDevice, "iDevice", nullptr},
    AppTypeName{ORNXAppTypeLocalMediaServer, "LocalMediaServer", nullptr},
};

const QStringList& videoExtensions()
{
    static const QStringList list = {"mp4",  "avi", "wmv", "mov", "flv", "mkv", "mpg", "swf",
                                     "mpeg", "f4v", "m4v", "ogv", "asf", "3gp", "3g2"};
    return list;
}

const QStringList& audioExtensions()
{
    static const QStringList list = {"mp3", "wav", "m4a", "flac", "ogg", "oga", "wma", "aac", "aiff"};
    return list;
}

const QStringList& photoExtensions()
{
    static const QStringList list = {"jpg", "jpeg", "png",  "raw", "tiff", "gif",
                                     "bmp", "tif",  "bmpf", "ico", "cur",  "xbm"};
    return list;
}

// The extension of a file name or path component ("" when there is none).
QString pathExtension(const QString& name)
{
    const QString last = name.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot > 0 ? last.mid(dot + 1) : QString();
}

// Archive keys; hosts of the SDK may hold archives written with them.
const QString kResourceListKey = QStringLiteral("mediaItemResourceListKey");
const QString kIndexOfBestResourceKey = QStringLiteral("indexOfBestResourceKey");
const QString kClassTypeKey = QStringLiteral("classTypeKey");
const QString kClassFriendlyNameKey = QStringLiteral("classFriendlyNameKey");
const QString kObjectIDKey = QStringLiteral("objectIDKey");
const QString kParentIDKey = QStringLiteral("parentIDKey");
const QString kOtherIDKey = QStringLiteral("otherIDKey");
const QString kTitleKey = QStringLiteral("titleKey");
const QString kCreatorKey = QStringLiteral("creatorKey");
const QString kArtistKey = QStringLiteral("artistKey");
const QString kAlbumKey = QStringLiteral("albumKey");
const QString kGenreKey = QStringLiteral("genreKey");
const QString kDateKey = QStringLiteral("dateKey");
const QString kDescriptionKey = QStringLiteral("descriptionKey");
const QString kLongDescriptionKey = QStringLiteral("longDescriptionKey");
const QString kIconUriKey = QStringLiteral("iconUriKey");
const QString kParentIconUriKey = QStringLiteral("parentIconUriKey");
const QString kRegionKey = QStringLiteral("regionKey");
const QString kRatingKey = QStringLiteral("ratingKey");
const QString kRightsKey = QStringLiteral("rightsKey");
const QString kDescriptionDateKey = QStringLiteral("descriptionDateKey");
const QString kLanguageKey = QStringLiteral("languageKey");
const QString kDidlKey = QStringLiteral("didlKey");
const QString kIsContainerKey = QStringLiteral("isContainerKey");
const QString kIsStreamKey = QStringLiteral("isStreamKey");
const QString kIsSplashKey = QStringLiteral("isSplashKey");
const QString kRestrictedKey = QStringLiteral("restrictedKey");
const QString kLocalKey = QStringLiteral("localKey");
const QString kMediaTypeKey = QStringLiteral("mediaTypeKey");
const QString kAppTypeKey = QStringLiteral("appTypeKey");
const QString kFilenameKey = QStringLiteral("filenameKey");
const QString kDbDateKey = QStringLiteral("dbDateKey");
const QString kDbIDKey = QStringLiteral("dbIDKey");
const QString kExtrasKey = QStringLiteral("extrasKey");
const QString kSambaTypeKey = QStringLiteral("sambaTypeKey");

QString textOrNull(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("(null)");
}

}  // namespace

ORNXMediaItem::ORNXMediaItem() = default;

ORNXMediaItemRef ORNXMediaItem::createWithUri(const Text& uri, const Text& title)
{
    auto item = create();
    item->setTitle(title);
    item->setUri(uri);
    item->setShareable(true);
    return item;
}

ORNXMediaItemRef ORNXMediaItem::createWithUri(const Text& uri, const Text& title, int64_t durationSeconds)
{
    auto item = createWithUri(uri, title);
    item->mainResource()->setDuration(durationSeconds);
    return item;
}

ORNXMediaItemRef ORNXMediaItem::createWithID(const Text& objectID, int32_t appType, int32_t mediaType)
{
    auto item = createWithUri(QStringLiteral(""), QStringLiteral(""));
    item->setObjectID(objectID);
    item->setAppType(appType);
    item->setMediaType(mediaType);
    return item;
}

ORNXMediaItemRef ORNXMediaItem::createWithMediaItem(const ORNXMediaItem& source)
{
    auto item = create();
    item->copyFrom(source);
    return item;
}

void ORNXMediaItem::copyFrom(const ORNXMediaItem& source)
{
    resources_.clear();
    for (const ORNXMediaItemResourceRef& res : source.resources_) {
        if (res) resources_.append(ORNXMediaItemResource::createWithMediaItemResource(*res));
    }
    indexOfBestResource_ = source.indexOfBestResource_;
    iDeviceBestResource_ = source.iDeviceBestResource_;
    classType_ = source.classType_;
    classFriendlyName_ = source.classFriendlyName_;
    objectID_ = source.objectID_;
    parentID_ = source.parentID_;
    otherID_ = source.otherID_;
    title_ = source.title_;
    creator_ = source.creator_;
    artist_ = source.artist_;
    album_ = source.album_;
    genre_ = source.genre_;
    date_ = source.date_;
    exportedURL_ = source.exportedURL_;
    description_ = source.description_;
    longDescription_ = source.longDescription_;
    iconUri_ = source.iconUri_;
    parentIconUri_ = source.parentIconUri_;
    region_ = source.region_;
    rating_ = source.rating_;
    rights_ = source.rights_;
    descriptionDate_ = source.descriptionDate_;
    language_ = source.language_;
    setDidl(source.didl());
    isContainer_ = source.isContainer_;
    isStream_ = source.isStream();
    isSplash_ = source.isSplash_;
    restricted_ = source.restricted_;
    loggedIn_ = source.loggedIn_;
    isLocalNetworkFile_ = source.isLocalNetworkFile_;
    mediaType_ = source.mediaType_;
    appType_ = source.appType_;
    filename_ = source.filename_;
    dbDate_ = source.dbDate_;
    dbID_ = source.dbID_;
    errorInfo_ = source.errorInfo_;
    extras_ = source.extras_;
    isHistoryItem_ = source.isHistoryItem_;
    isIrregularItem_ = source.isIrregularItem_;
    shareable_ = source.shareable_;
    uriOrigin_ = source.uriOrigin_;
    topic_.reset();
    sambaType_ = 0;
    playbackOptions_.reset();
}

// ---- resources

void ORNXMediaItem::addResource(const ORNXMediaItemResourceRef& resource)
{
    if (!resource) {
        ORNXLog(this, QStringLiteral("addResource: no resource given"));
        return;
    }
    resources_.append(resource);
}

ORNXMediaItemResourceRef ORNXMediaItem::mainResource()
{
    if (resources_.isEmpty()) {
        auto res = ORNXMediaItemResource::create();
        resources_.append(res);
        return res;
    }
    if (appType_ == ORNXAppTypeLocalMediaServer && isPhoto()) {
        if (auto res = findResourceWithDLNASize(QStringLiteral(""))) return res;
    }
    return resources_.constFirst();
}

ORNXMediaItem::Text ORNXMediaItem::uri()
{
    return mainResource()->uri();
}

void ORNXMediaItem::setUri(const Text& uri)
{
    mainResource()->setUri(uri);
}

ORNXMediaItemResourceRef ORNXMediaItem::findResourceWithDLNASize(const QString& sizeTag)
{
    if (resources_.isEmpty()) return nullptr;
    const int64_t index = ORNXMediaFiltering::sharedORNXMediaFiltering().indexOfResource(resources_, sizeTag);
    iDeviceBestResource_ = index;
    if (index < 0 || index >= resources_.size()) return nullptr;
    return resources_.at(index);
}

ORNXMediaItemResourceRef ORNXMediaItem::bestResource() const
{
    return ORNXMediaFiltering::sharedORNXMediaFiltering().bestResource(resources_);
}

ORNXMediaItemResourceRef ORNXMediaItem::bestResourceForPlayerDevice(
    const std::shared_ptr<ORNXPlayerDevice>& device) const
{
    return ORNXMediaFiltering::sharedORNXMediaFiltering().bestResource(resources_, device);
}

// ---- metadata and flags

void ORNXMediaItem::setParentID(const Text& parentID)
{
    parentID_ = parentID;
    if (parentID == QLatin1String(kSplashParentID)) isSplash_ = true;
}

void ORNXMediaItem::setIsSplash(bool splash)
{
    parentID_ = splash ? QString::fromLatin1(kSplashParentID) : QStringLiteral("0");
    if (splash) isSplash_ = true;
}

bool ORNXMediaItem::isStream() const
{
    return mediaType_ == ORNXMediaTypeVideoStream || mediaType_ == ORNXMediaTypeAudioStream;
}

// ---- classification

void ORNXMediaItem::setMediaType(int32_t mediaType)
{
    mediaType_ = mediaType;
    if (mediaType == ORNXMediaTypeVideoStream || mediaType == ORNXMediaTypeAudioStream) isStream_ = true;
    if (mediaType == ORNXMediaTypeContainer) isContainer_ = true;
}

void ORNXMediaItem::setMediaTypeFromFilename(const QString& fileName)
{
    const QString extension = pathExtension(fileName);
    if (extension.isEmpty())
        mediaType_ = ORNXMediaTypeUnknown;
    else if (isVideoExtension(extension))
        mediaType_ = ORNXMediaTypeVideo;
    else if (isAudioExtension(extension))
        mediaType_ = ORNXMediaTypeAudio;
    else if (isPhotoExtension(extension))
        mediaType_ = ORNXMediaTypePhoto;
    else
        mediaType_ = ORNXMediaTypeUnknown;
}

void ORNXMediaItem::setMediaTypeFromUPnPClass(const QString& upnpClass)
{
    if (upnpClass.startsWith(QLatin1String("object.item.videoItem")))
        mediaType_ = isStream_ ? ORNXMediaTypeVideoStream : ORNXMediaTypeVideo;
    else if (upnpClass.startsWith(QLatin1String("object.item.imageItem")))
        mediaType_ = ORNXMediaTypePhoto;
    else if (upnpClass.startsWith(QLatin1String("object.item.audioItem")))
        mediaType_ = isStream_ ? ORNXMediaTypeAudioStream : ORNXMediaTypeAudio;
    else if (upnpClass.startsWith(QLatin1String("object.container")))
        mediaType_ = ORNXMediaTypeContainer;
    else
        mediaType_ = ORNXMediaTypeUnknown;
}

QString ORNXMediaItem::mediaTypeString() const
{
    for (const MediaTypeName& entry : kMediaTypes) {
        if (entry.code == mediaType_) return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("None");
}

bool ORNXMediaItem::isLikeMediaItem(const ORNXMediaItem& other) const
{
    if (objectID_.has_value() != other.objectID_.has_value()) return false;
    if (objectID_ && *objectID_ != *other.objectID_) return false;
    return appType_ == other.appType_ && mediaType_ == other.mediaType_;
}

bool ORNXMediaItem::arrayContainsString(const QStringList& list, const QString& text, Qt::CaseSensitivity cs)
{
    for (const QString& entry : list) {
        if (entry.compare(text, cs) == 0) return true;
    }
    return false;
}

bool ORNXMediaItem::isVideoExtension(const QString& extension)
{
    return arrayContainsString(videoExtensions(), extension, Qt::CaseInsensitive);
}

bool ORNXMediaItem::isAudioExtension(const QString& extension)
{
    return arrayContainsString(audioExtensions(), extension, Qt::CaseInsensitive);
}

bool ORNXMediaItem::isPhotoExtension(const QString& extension)
{
    return arrayContainsString(photoExtensions(), extension, Qt::CaseInsensitive);
}

int32_t ORNXMediaItem::mediaTypeFromString(const QString& typeString)
{
    for (const MediaTypeName& entry : kReadableMediaTypes) {
        if (typeString == QLatin1String(entry.typeString)) return entry.code;
    }
    return ORNXMediaTypeUnknown;
}

QString ORNXMediaItem::stringFromMediaType(int32_t mediaType)
{
    for (const MediaTypeName& entry : kMediaTypes) {
        if (entry.code == mediaType) return QString::fromLatin1(entry.typeString);
    }
    return QStringLiteral("orvantide.mediatype.unknown");
}

int32_t ORNXMediaItem::appTypeFromString(const QString& appTypeString)
{
    for (const AppTypeName& entry : kAppTypes) {
        if (appTypeString == QLatin1String(entry.name)) return entry.code;
    }
    return ORNXAppTypeGeneric;
}

QString ORNXMediaItem::stringFromAppType(int32_t appType)
{
    for (const AppTypeName& entry : kAppTypes) {
        if (entry.code == appType) return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("Generic");
}

ORNXMediaItem::Text ORNXMediaItem::defaultFilenameForAppType(int32_t appType)
{
    for (const AppTypeName& entry : kAppTypes) {
        if (entry.code == appType && entry.defaultFilename) return QString::fromLatin1(entry.defaultFilename);
    }
    return std::nullopt;
}

// ---- other

ORNXMediaItem::Text ORNXMediaItem::filename()
{
    if (filename_) return filename_;
    const Text text = uri();
    if (!text) return std::nullopt;
    const QUrl url(*text);
    if (!url.isValid() || url.isEmpty()) return std::nullopt;
    const QString last = url.path().section(u'/', -1);
    if (!pathExtension(last).isEmpty()) return last;
    if (Text name = defaultFilenameForAppType(appType_)) return name;
    return *text;
}

QString ORNXMediaItem::shortDateString() const
{
    if (!date_ || !date_->isValid()) return QStringLiteral("");
    return QLocale().toString(date_->date(), QLocale::ShortFormat);
}

QString ORNXMediaItem::description()
{
    return QStringLiteral("'%1' '%2' '%3'").arg(textOrNull(objectID_), textOrNull(title_), textOrNull(uri()));
}

void ORNXMediaItem::print()
{
    auto log = [this](const QString& line) { ORNXLog(this, line); };
    auto number = [](int64_t value) { return QString::number(value); };
    log(QString(45, u'-'));
    log(isContainer_ ? QStringLiteral("IS CONTAINER") : QStringLiteral("NOT CONTAINER"));
    log(restricted_ ? QStringLiteral("IS RESTRICTED") : QStringLiteral("NOT RESTRICTED"));
    log(QStringLiteral("Class type: %1 Class friendly name: %2")
            .arg(textOrNull(classType_), textOrNull(classFriendlyName_)));
    log(QStringLiteral("ObjectID: %1 ParentID: %2").arg(textOrNull(objectID_), textOrNull(parentID_)));
    log(QStringLiteral("Title: %1").arg(textOrNull(title_)));
    log(QStringLiteral("Created: %1 by %2")
            .arg(date_ ? date_->toString(Qt::ISODate) : QStringLiteral("(null)"), textOrNull(creator_)));
    log(QStringLiteral("Description: %1").arg(textOrNull(description_)));
    log(QStringLiteral("Long description: %1").arg(textOrNull(longDescription_)));
    log(QStringLiteral("Icon Uri: %1").arg(textOrNull(iconUri_)));
    log(QStringLiteral("Region: %1").arg(textOrNull(region_)));
    log(QStringLiteral("Rating: %1").arg(textOrNull(rating_)));
    log(QStringLiteral("Rights: %1").arg(textOrNull(rights_)));
    log(QStringLiteral("Description date: %1").arg(textOrNull(descriptionDate_)));
    log(QStringLiteral("RESOURCES:"));
    for (const ORNXMediaItemResourceRef& res : resources_) {
        log(QStringLiteral("uri: %1").arg(textOrNull(res->uri())));
        log(QStringLiteral("duration: %1").arg(number(res->duration())));
        log(QStringLiteral("size: %1").arg(number(res->size())));
        log(QStringLiteral("protection: %1").arg(textOrNull(res->protection())));
        log(QStringLiteral("bitrate: %1").arg(number(res->bitrate())));
        log(QStringLiteral("bitsPerSample: %1").arg(number(res->bitsPerSample())));
        log(QStringLiteral("sampleFrequency: %1").arg(number(res->sampleFrequency())));
        log(QStringLiteral("nbAudioChannels: %1").arg(number(res->nbAudioChannels())));
        log(QStringLiteral("resolution: %1").arg(textOrNull(res->resolution())));
        log(QStringLiteral("colorDepth: %1").arg(number(res->colorDepth())));
        log(QStringLiteral("protocol: %1").arg(textOrNull(res->protocol())));
        log(QStringLiteral("mask: %1").arg(textOrNull(res->mask())));
        log(QStringLiteral("contentType: %1").arg(textOrNull(res->contentType())));
        log(QStringLiteral("extra: %1").arg(textOrNull(res->extra())));
        log(QStringLiteral("DLNA_PN: %1").arg(textOrNull(res->DLNA_PN())));
    }
    log(QStringLiteral("----------"));
    log(QStringLiteral("Didl: %1").arg(textOrNull(didl())));
}

// ---- archive

QVariantMap ORNXMediaItem::encode() const
{
    using namespace ORNXArchiveCoding;
    QVariantMap archive;
    QVariantList resources;
    for (const ORNXMediaItemResourceRef& res : resources_) {
        if (res) resources.append(res->encode());
    }
    archive.insert(kResourceListKey, resources);
    archive.insert(kIndexOfBestResourceKey, qint64(indexOfBestResource_));
    putText(archive, kClassTypeKey, classType_);
    putText(archive, kClassFriendlyNameKey, classFriendlyName_);
    putText(archive, kObjectIDKey, objectID_);
    putText(archive, kParentIDKey, parentID_);
    putText(archive, kOtherIDKey, otherID_);
    putText(archive, kTitleKey, title_);
    putText(archive, kCreatorKey, creator_);
    putText(archive, kArtistKey, artist_);
    putText(archive, kAlbumKey, album_);
    putText(archive, kGenreKey, genre_);
    putDate(archive, kDateKey, date_);
    putText(archive, kDescriptionKey, description_);
    putText(archive, kLongDescriptionKey, longDescription_);
    putText(archive, kIconUriKey, iconUri_);
    putText(archive, kParentIconUriKey, parentIconUri_);
    putText(archive, kRegionKey, region_);
    putText(archive, kRatingKey, rating_);
    putText(archive, kRightsKey, rights_);
    putText(archive, kDescriptionDateKey, descriptionDate_);
    putText(archive, kLanguageKey, language_);
    putText(archive, kDidlKey, didl());
    archive.insert(kIsContainerKey, isContainer_);
    archive.insert(kIsStreamKey, isStream_);
    archive.insert(kIsSplashKey, isSplash_);
    archive.insert(kRestrictedKey, restricted_);
    archive.insert(kLocalKey, isLocalNetworkFile_);
    archive.insert(kMediaTypeKey, qint64(mediaType_));
    archive.insert(kAppTypeKey, qint64(appType_));
    putText(archive, kFilenameKey, filename_);
    putDate(archive, kDbDateKey, dbDate_);
    archive.insert(kDbIDKey, qint64(dbID_));
    if (extras_) archive.insert(kExtrasKey, *extras_);
    archive.insert(kSambaTypeKey, quint64(sambaType_));
    return archive;
}

ORNXMediaItemRef ORNXMediaItem::decode(const orv::Value& archived)
{
    using namespace ORNXArchiveCoding;
    const QVariantMap archive = archived.toMap();
    auto item = create();
    ORNXMediaItemResourceList resources;
    for (const QVariant& entry : archive.value(kResourceListKey).toList()) {
        if (entry.typeId() == QMetaType::QVariantMap) resources.append(ORNXMediaItemResource::decode(entry));
    }
    item->setMediaItemResourceList(resources);
    item->setIndexOfBestResource(integer(archive, kIndexOfBestResourceKey));
    item->setClassType(text(archive, kClassTypeKey));
    item->setClassFriendlyName(text(archive, kClassFriendlyNameKey));
    item->setObjectID(text(archive, kObjectIDKey));
    item->setParentID(text(archive, kParentIDKey));
    item->setOtherID(text(archive, kOtherIDKey));
    item->setTitle(text(archive, kTitleKey));
    item->setCreator(text(archive, kCreatorKey));
    item->setArtist(text(archive, kArtistKey));
    item->setAlbum(text(archive, kAlbumKey));
    item->setGenre(text(archive, kGenreKey));
    const QVariant date = archive.value(kDateKey);
    if (date.typeId() == QMetaType::QDateTime) {
        item->setDate(date.toDateTime());
    } else if (date.typeId() == QMetaType::QString) {
        const QDate parsed = QLocale().toDate(date.toString(), QLocale::ShortFormat);
        if (parsed.isValid()) item->setDate(QDateTime(parsed, QTime(0, 0)));
    }
    item->setDescription(text(archive, kDescriptionKey));
    item->setLongDescription(text(archive, kLongDescriptionKey));
    item->setIconUri(text(archive, kIconUriKey));
    item->setParentIconUri(text(archive, kParentIconUriKey));
    item->setRegion(text(archive, kRegionKey));
    item->setRating(text(archive, kRatingKey));
    item->setRights(text(archive, kRightsKey));
    item->setDescriptionDate(text(archive, kDescriptionDateKey));
    item->setLanguage(text(archive, kLanguageKey));
    item->setDidl(text(archive, kDidlKey));
    item->setIsContainer(boolean(archive, kIsContainerKey));
    item->setIsStream(boolean(archive, kIsStreamKey));
    item->setIsSplash(boolean(archive, kIsSplashKey));
    item->setRestricted(boolean(archive, kRestrictedKey));
    item->setIsLocalNetworkFile(boolean(archive, kLocalKey));
    item->setMediaType(static_cast<int32_t>(integer(archive, kMediaTypeKey)));
    item->setAppType(static_cast<int32_t>(integer(archive, kAppTypeKey)));
    item->setFilename(text(archive, kFilenameKey));
    const QVariant dbDate = archive.value(kDbDateKey);
    if (dbDate.typeId() == QMetaType::QDateTime) item->setDbDate(dbDate.toDateTime());
    item->setDbID(integer(archive, kDbIDKey));
    item->setExtras(archive.contains(kExtrasKey) ? archive.value(kExtrasKey).toMap() : QVariantMap());
    item->setSambaType(unsignedInteger(archive, kSambaTypeKey));
    return item;
}
