// The DIDL-Lite and DLNA side of ORNXMediaItem: reading items from renderer metadata,
// writing the metadata sent with SetAVTransportURI, DLNA content features and content types.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <QDate>
#include <QUrl>

#include "ORNXCommon/ORNXCommon.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/ORNXMediaFiltering.h"
#include "ORNXModel/upnp/ORNXDidlReader.h"
#include "ORNXModel/upnp/ORNXDidlWriter.h"

namespace {

// The res URL repair looks for the URL with this expression; metadata is outside input,
// so the match runs under a time limit (ICU counts it in steps of about a millisecond).
constexpr const char* kResUrlPattern = "<res.+>(.+)</res>";
constexpr int32_t kRepairTimeLimitSteps = 200;

// Writes each raw "&" of the res URL as "&amp;" throughout the text, so that metadata whose
// URL was not escaped still parses and keeps its "&".
QString repairResUrlAmpersands(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(kResUrlPattern);
    icu::RegexMatcher matcher(pattern, 0, status);
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString input(reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    matcher.reset(input);
    matcher.setTimeLimit(kRepairTimeLimitSteps, status);
    if (!matcher.find(status) || U_FAILURE(status) || matcher.groupCount() != 1) {
        if (U_FAILURE(status))
            ORNXLogClass("ORNXMediaItem",
                         QStringLiteral("res URL repair stopped: %1").arg(u_errorName(status)));
        return text;
    }
    const icu::UnicodeString group = matcher.group(1, status);
    if (U_FAILURE(status)) return text;
    const QString url(reinterpret_cast<const QChar*>(group.getBuffer()), group.length());
    if (url.isEmpty()) return text;
    QString repaired = url;
    repaired.replace(u'&', QLatin1String("&amp;"));
    QString result = text;
    result.replace(url, repaired);
    return result;
}

// The integer a number scanner reads from the start of the text (0 when there is none).
int leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    qsizetype end = i;
    if (end < text.size() && (text.at(end) == u'-' || text.at(end) == u'+')) ++end;
    while (end < text.size() && text.at(end).isDigit() && end - i < 10) ++end;
    bool ok = false;
    const int value = text.mid(i, end - i).toInt(&ok);
    return ok ? value : 0;
}

std::optional<QDateTime> dateFromDidl(const QString& text)
{
    const QStringList parts = text.split(u'-');
    if (parts.size() != 3) return std::nullopt;
    const QDate date(leadingInteger(parts.at(0)), leadingInteger(parts.at(1)), leadingInteger(parts.at(2)));
    if (!date.isValid()) return std::nullopt;
    return QDateTime(date, QTime(0, 0));
}

bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

}  // namespace

// ---- reading

ORNXMediaItemRef ORNXMediaItem::createWithMetadata(const Text& metadata)
{
    if (!metadata) return create();
    QString text = *metadata;
    if (text.contains(QLatin1String(kYouTubeAuthorMarker), Qt::CaseSensitive))
        text = repairResUrlAmpersands(text);
    QString error;
    const std::optional<QList<ORNXDidlObject>> objects = ORNXDidlReader::fromDidl(text, &error);
    if (!objects) {
        ORNXLogClass("ORNXMediaItem", QStringLiteral("Metadata refused: %1").arg(error));
        return create();
    }
    if (objects->isEmpty()) return create();
    return createWithDidlObject(objects->first(), true);
}

ORNXMediaItemRef ORNXMediaItem::createWithDidlObject(const ORNXDidlObject& object, bool setDidl)
{
    auto item = create();
    item->readDidlObject(object, setDidl);
    return item;
}

void ORNXMediaItem::readDidlObject(const ORNXDidlObject& object, bool setDidl)
{
    if (!object.artists.isEmpty()) artist_ = object.artists.first().name;
    if (!object.genres.isEmpty()) genre_ = object.genres.first();
    album_ = object.album;

    for (const ORNXDidlResource& res : object.resources)
        resources_.append(ORNXMediaItemResource::createWithDidlResource(res));

    isContainer_ = object.classType.startsWith(QLatin1String("object.container"));
    restricted_ = object.restricted;
    classType_ = object.classType;
    classFriendlyName_ = object.className;

    const QString& id = object.objectID;
    const qsizetype underscore = id.indexOf(u'_');
    if (id.startsWith(QLatin1String(kMediaTypePrefix)) && underscore >= 0) {
        objectID_ = id.mid(underscore + 1).replace(QLatin1String("\\_"), QLatin1String("_"));
        mediaType_ = mediaTypeFromString(id.left(underscore));
    } else {
        objectID_ = id;
        setMediaTypeFromUPnPClass(object.classType);
    }

    setParentID(object.parentID);
    title_ = object.title;
    date_ = dateFromDidl(object.date);

    const ORNXDidlDescription& d = object.description;
    description_ = d.description;
    longDescription_ = d.longDescription;
    region_ = d.region;
    rating_ = d.rating;
    rights_ = d.rights;
    descriptionDate_ = d.date;
    language_ = d.language;
    parentIconUri_.reset();

    if (setDidl) ORNXMediaItem::setDidl(object.didl);

    iconUri_ = d.iconUri;
    if (d.iconUri.isEmpty()) {
        std::optional<QString> albumArt;
        if (!object.albumArts.isEmpty() && !object.albumArts.first().uri.isEmpty())
            albumArt = object.albumArts.first().uri;
        if (mediaType_ == ORNXMediaTypePhoto) {
            if (resources_.size() >= 2) {
                const ORNXMediaItemResourceRef thumbnail = findResourceWithDLNASize(QStringLiteral("TN"));
                iconUri_ = thumbnail ? thumbnail->uri() : std::nullopt;
            } else if (albumArt) {
                iconUri_ = albumArt;
            } else if (!resources_.isEmpty()) {
                iconUri_ = resources_.first()->uri();
            } else {
                iconUri_.reset();
            }
        } else if (isAudio()) {
            iconUri_ = albumArt;
        } else {
            iconUri_.reset();
        }
    }

    creator_ = object.creator.isEmpty() ? object.album : object.creator;

    for (const ORNXDidlPersonRole& author : object.authors) {
        if (author.role != QLatin1String(kServiceTypeRole)) continue;
        appType_ = appTypeFromString(author.name);
        shareable_ = appType_ == ORNXAppTypeLocalMediaServer;
    }
}

// ---- writing

QString ORNXMediaItem::getDidlForURI(const QString& uri, const ORNXRendererController* renderer)
{
    return getDidlForURI(uri, ORNXDidlRendererInfo::fromRenderer(renderer));
}

QString ORNXMediaItem::getDidlForURI(const QString& uri, const ORNXDidlRendererInfo& renderer)
{
    return didl_.with([&](Text& didl) { return didlForURI(uri, renderer, didl); });
}

QString ORNXMediaItem::didlForURI(const QString& uri, const ORNXDidlRendererInfo& renderer, Text& stored)
{
    if (appType_ == ORNXAppTypeLocalMediaServer && stored) return *stored;

    ORNXDidlObject object;
    ORNXDidlResource res;
    uint32_t mask = ORNXDidlWriter::kMaskRes | ORNXDidlWriter::kMaskAuthor | ORNXDidlWriter::kMaskGenre;

    object.restricted = restricted_;
    object.title = title_.value_or(QStringLiteral(""));
    if (hasText(creator_)) {
        object.creator = *creator_;
        mask |= ORNXDidlWriter::kMaskCreator;
    }
    if (hasText(album_)) {
        object.album = *album_;
        mask |= ORNXDidlWriter::kMaskAlbum;
    }
    if (hasText(genre_)) object.genres.append(*genre_);
    if (hasText(artist_))
        object.artists.append({*artist_, QString()});
    else if (hasText(creator_))
        object.artists.append({*creator_, QString()});
    mask |= ORNXDidlWriter::kMaskArtist;

    QString escapedID = objectID_ ? *objectID_ : QStringLiteral("(null)");
    escapedID.replace(u'_', QLatin1String("\\_"));
    object.objectID = stringFromMediaType(mediaType_) + u'_' + escapedID;
    object.parentID = parentID_ ? *parentID_ : QStringLiteral("0");

    object.authors.append({stringFromAppType(appType_), QString::fromLatin1(kServiceTypeRole)});

    if (isAudio() && hasText(iconUri_)) {
        object.albumArts.append({*iconUri_, QString()});
        mask |= ORNXDidlWriter::kMaskAlbumArtURI;
    }

    const Text name = filename();
    if (hasText(classType_)) {
        object.classType = *classType_;
    } else {
        object.classType = ORNXDidlObject::getUPnPClass(name.value_or(QString()));
        if (mediaType_ == ORNXMediaTypeUnknown) setMediaTypeFromUPnPClass(object.classType);
    }

    if (renderer.unescapeURLInDidl) {
        res.uri = uri;
    } else {
        res.uri = uri;
        res.uri.replace(u'&', QLatin1String("&amp;amp;"));
    }

    const ORNXMediaItemResourceRef main = mainResource();
    const Text contentType = main->contentType();
    const Text profile = main->DLNA_PN();
    if (hasText(contentType) && hasText(profile))
        res.protocolInfo =
            ORNXProtocolInfo(QStringLiteral("http-get"), QStringLiteral("*"), *contentType, *profile);
    else if (hasText(contentType))
        res.protocolInfo = ORNXProtocolInfo::getProtocolInfoFromMimeType(*contentType, true);
    else
        res.protocolInfo = ORNXProtocolInfo::getProtocolInfo(name.value_or(QString()), true);

    static const QStringList kAliasesNeedingDuration = {"PanasonicTV", "TCLTV", "LGDLNATV"};
    if (mediaType_ != ORNXMediaTypePhoto && main->duration() > 0) {
        res.duration = static_cast<uint32_t>(std::min<int64_t>(main->duration(), UINT32_MAX));
        mask |= ORNXDidlWriter::kMaskResDuration;
    } else if (renderer.alias && kAliasesNeedingDuration.contains(*renderer.alias)) {
        res.duration = static_cast<uint32_t>(kPlaceholderDurationSeconds);
        mask |= ORNXDidlWriter::kMaskResDuration;
    }

    object.resources.append(res);
    QString didl = ORNXDidlWriter::toDocument(object, mask);
    if (renderer.noSemicolonInProtocolInfo) didl.replace(QLatin1String(";\">"), QLatin1String("\">"));
    stored = didl;
    return didl;
}

QString ORNXMediaItem::getDidl()
{
    return didl_.with([this](Text& didl) {
        if (didl) return *didl;
        return didlForURI(uri().value_or(QString()), ORNXDidlRendererInfo::currentRenderer(), didl);
    });
}

QString ORNXMediaItem::updateDidl()
{
    return didl_.with([this](Text& didl) {
        didl.reset();
        return didlForURI(uri().value_or(QString()), ORNXDidlRendererInfo::currentRenderer(), didl);
    });
}

// ---- content types and DLNA content features

QString ORNXMediaItem::contentTypeForFilename(const Text& fileName)
{
    const QString generic = QString::fromLatin1(kGenericContentType);
    if (!fileName) return generic;
    QString type = ORNXCommon::GetMIMETypeForFileAtPath(*fileName);
    if (type == generic) type = ORNXDlnaTables::mimeTypeForFileName(*fileName);
    return type.isEmpty() ? generic : type;
}

QString ORNXMediaItem::guessedContentType()
{
    const QString generic = QString::fromLatin1(kGenericContentType);
    if (hasText(filename_)) {
        const QString type = contentTypeForFilename(filename_);
        if (type != generic) return type;
    }
    const QString uriText = mainResource()->uri().value_or(QString());
    return contentTypeForFilename(uriText.section(u'/', -1));
}

ORNXMediaItem::Text ORNXMediaItem::containerForResource(const ORNXMediaItemResource& resource) const
{
    QString answer;
    if (hasText(resource.contentType()))
        answer = ORNXMediaFiltering::ContainerForMimeType(*resource.contentType());
    Text extension;
    if (resource.uri()) {
        const QUrl url(*resource.uri());
        if (url.isValid() && !url.isEmpty()) {
            const QString last = url.path().section(u'/', -1);
            const qsizetype dot = last.lastIndexOf(u'.');
            extension = dot > 0 ? last.mid(dot + 1) : QStringLiteral("");
        }
    }
    if (!answer.isEmpty() && (!hasText(extension) || answer.compare(*extension, Qt::CaseInsensitive) == 0))
        return answer;
    return extension;
}

QString ORNXMediaItem::commonDLNAExtensions()
{
    return QStringLiteral("DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000");
}

QString ORNXMediaItem::completeDLNAExtensions(const QString& fourthField)
{
    QString result;
    if (fourthField == u"*") {
        result = commonDLNAExtensions();
    } else if (!fourthField.contains(QLatin1String("DLNA.ORG_FLAGS"), Qt::CaseSensitive)) {
        result = fourthField;
        if (!result.isEmpty()) result += u';';
        result += commonDLNAExtensions();
    } else {
        result = fourthField;
    }
    qsizetype start = 0;
    qsizetype end = result.size();
    while (start < end && result.at(start) == u';') ++start;
    while (end > start && result.at(end - 1) == u';') --end;
    return result.mid(start, end - start);
}

namespace {
std::optional<QString> extensionsFromProtocolInfo(const QString& protocolInfo)
{
    const QStringList fields = protocolInfo.split(u':');
    if (fields.size() != 4) return std::nullopt;
    return ORNXMediaItem::completeDLNAExtensions(fields.at(3));
}
}  // namespace

ORNXMediaItem::Text ORNXMediaItem::dlnaExtensionsForFileAtPath(const QString& path, const Text& alias)
{
    const ORNXDeviceSignature signature =
        alias == QLatin1String("SamsungTV") ? ORNXDeviceSignatureSamsung : ORNXDeviceSignatureUnknown;
    return extensionsFromProtocolInfo(ORNXProtocolInfo::getProtocolInfo(path, true, signature).toString());
}

ORNXMediaItem::Text ORNXMediaItem::dlnaExtensionsForContentType(const QString& mimeType)
{
    return extensionsFromProtocolInfo(
        ORNXProtocolInfo::getProtocolInfoFromMimeType(mimeType, true).toString());
}

void ORNXMediaItem::test()
{
    const QString sample =
        ORNXDidlWriter::header() +
        QStringLiteral(
            "<item id=\"1\" parentID=\"0\" restricted=\"1\"><dc:title>image</dc:title>"
            "<upnp:class>object.item.imageItem</upnp:class>"
            "<res size=\"138680\" protocolInfo=\"http-get:*:image/jpeg:%1\">http://127.0.0.1/image.jpg</res>"
            "</item>")
            .arg(commonDLNAExtensions()) +
        ORNXDidlWriter::footer();
    (void)createWithMetadata(sample);
}
