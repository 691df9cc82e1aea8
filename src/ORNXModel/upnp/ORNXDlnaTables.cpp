#include "ORNXModel/upnp/ORNXDlnaTables.h"

#include <array>

namespace {

struct MimeEntry {
    const char* extension;
    const char* mimeType;
};

// Extension -> MIME type. Sources: the IANA media-type registry where a type is registered
// there (video/mp4, video/mpeg, video/quicktime, video/3gpp, audio/mpeg, audio/mp4,
// image/jpeg, ...); the de-facto types that players and DLNA servers use for the others
// (video/x-matroska, video/x-msvideo, video/x-ms-wmv, audio/x-ms-wma, ...); DLNA's own types
// for its 192-byte transport stream (video/vnd.dlna.mpeg-tts) and ADTS audio
// (audio/vnd.dlna.adts); Apple's HLS registration for playlists (application/x-mpegURL,
// kept with this spelling because the UPnP class rule compares it case-sensitively).
constexpr std::array kMimeTable = {
    // video
    MimeEntry{"mp4", "video/mp4"},
    MimeEntry{"m4v", "video/mp4"},
    MimeEntry{"f4v", "video/mp4"},
    MimeEntry{"mov", "video/quicktime"},
    MimeEntry{"qt", "video/quicktime"},
    MimeEntry{"avi", "video/x-msvideo"},
    MimeEntry{"divx", "video/divx"},
    MimeEntry{"mkv", "video/x-matroska"},
    MimeEntry{"webm", "video/webm"},
    MimeEntry{"wmv", "video/x-ms-wmv"},
    MimeEntry{"asf", "video/x-ms-asf"},
    MimeEntry{"flv", "video/x-flv"},
    MimeEntry{"mpg", "video/mpeg"},
    MimeEntry{"mpeg", "video/mpeg"},
    MimeEntry{"mpe", "video/mpeg"},
    MimeEntry{"vob", "video/mpeg"},
    MimeEntry{"ts", "video/mp2t"},
    MimeEntry{"m2ts", "video/vnd.dlna.mpeg-tts"},
    MimeEntry{"mts", "video/vnd.dlna.mpeg-tts"},
    MimeEntry{"ogv", "video/ogg"},
    MimeEntry{"3gp", "video/3gpp"},
    MimeEntry{"3g2", "video/3gpp2"},
    MimeEntry{"m3u8", "application/x-mpegURL"},
    MimeEntry{"swf", "application/x-shockwave-flash"},
    // audio
    MimeEntry{"mp3", "audio/mpeg"},
    MimeEntry{"m4a", "audio/mp4"},
    MimeEntry{"aac", "audio/vnd.dlna.adts"},
    MimeEntry{"adts", "audio/vnd.dlna.adts"},
    MimeEntry{"wav", "audio/wav"},
    MimeEntry{"flac", "audio/flac"},
    MimeEntry{"ogg", "audio/ogg"},
    MimeEntry{"oga", "audio/ogg"},
    MimeEntry{"opus", "audio/ogg"},
    MimeEntry{"wma", "audio/x-ms-wma"},
    MimeEntry{"aif", "audio/x-aiff"},
    MimeEntry{"aiff", "audio/x-aiff"},
    MimeEntry{"mka", "audio/x-matroska"},
    MimeEntry{"l16", "audio/L16"},
    MimeEntry{"pls", "audio/x-scpls"},
    MimeEntry{"m3u", "audio/x-mpegurl"},
    // image
    MimeEntry{"jpg", "image/jpeg"},
    MimeEntry{"jpeg", "image/jpeg"},
    MimeEntry{"jpe", "image/jpeg"},
    MimeEntry{"png", "image/png"},
    MimeEntry{"gif", "image/gif"},
    MimeEntry{"bmp", "image/bmp"},
    MimeEntry{"tif", "image/tiff"},
    MimeEntry{"tiff", "image/tiff"},
    MimeEntry{"webp", "image/webp"},
    MimeEntry{"heic", "image/heic"},
    MimeEntry{"ico", "image/x-icon"},
    MimeEntry{"xbm", "image/x-xbitmap"},
    // subtitles and text
    MimeEntry{"srt", "text/srt"},
    MimeEntry{"vtt", "text/vtt"},
    MimeEntry{"txt", "text/plain"},
    MimeEntry{"xml", "text/xml"},
    MimeEntry{"htm", "text/html"},
    MimeEntry{"html", "text/html"},
    MimeEntry{"json", "application/json"},
};

// Samsung televisions announce and expect Matroska under the type of their own media
// server, video/x-mkv (the exception DLNA servers make for Samsung clients).
constexpr std::array kSamsungMimeTable = {
    MimeEntry{"mkv", "video/x-mkv"},
};

struct DlnaEntry {
    const char* mimeType;
    const char* extension;
};

// DLNA "Interactive" transfer mode (images): tm-i, tm-b, http-stalling and DLNA 1.5 set.
#define ORNX_DLNA_IMAGE_FLAGS "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=00F00000000000000000000000000000"
// DLNA "Streaming" transfer mode (audio and video): tm-s, tm-b, http-stalling and DLNA 1.5.
#define ORNX_DLNA_AV_FLAGS "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000"

// MIME type -> DLNA content features. Profile names are those of the DLNA Media Format
// guidelines. Only types whose whole MIME type determines one profile are listed (the image
// profiles take their largest size class, which fits every picture up to 4096x4096); a
// video type spans many profiles (codec, level, resolution), so videos go without a
// profile name and get "*", as does every type that DLNA does not profile.
constexpr std::array kDlnaTable = {
    DlnaEntry{"image/jpeg", "DLNA.ORG_PN=JPEG_LRG;" ORNX_DLNA_IMAGE_FLAGS},            // Image: JPEG_LRG
    DlnaEntry{"image/png", "DLNA.ORG_PN=PNG_LRG;" ORNX_DLNA_IMAGE_FLAGS},              // Image: PNG_LRG
    DlnaEntry{"image/gif", "DLNA.ORG_PN=GIF_LRG;" ORNX_DLNA_IMAGE_FLAGS},              // Image: GIF_LRG
    DlnaEntry{"audio/mpeg", "DLNA.ORG_PN=MP3;" ORNX_DLNA_AV_FLAGS},                    // Audio: MP3
    DlnaEntry{"audio/L16", "DLNA.ORG_PN=LPCM;" ORNX_DLNA_AV_FLAGS},                    // Audio: LPCM
    DlnaEntry{"audio/x-ms-wma", "DLNA.ORG_PN=WMABASE;" ORNX_DLNA_AV_FLAGS},            // Audio: WMABASE
    DlnaEntry{"audio/vnd.dlna.adts", "DLNA.ORG_PN=AAC_ADTS_320;" ORNX_DLNA_AV_FLAGS},  // Audio: AAC_ADTS_320
    DlnaEntry{"audio/mp4", "DLNA.ORG_PN=AAC_ISO_320;" ORNX_DLNA_AV_FLAGS},             // Audio: AAC_ISO_320
    DlnaEntry{"audio/x-m4a", "DLNA.ORG_PN=AAC_ISO_320;" ORNX_DLNA_AV_FLAGS},           // Audio: AAC_ISO_320
    DlnaEntry{"audio/mp4a-latm", "DLNA.ORG_PN=AAC_ISO_320;" ORNX_DLNA_AV_FLAGS},       // Audio: AAC_ISO_320
};

#undef ORNX_DLNA_IMAGE_FLAGS
#undef ORNX_DLNA_AV_FLAGS

template <size_t N>
std::optional<QString> lookupMime(const std::array<MimeEntry, N>& table, const QString& extension)
{
    for (const MimeEntry& entry : table) {
        if (extension.compare(QLatin1String(entry.extension), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(entry.mimeType);
    }
    return std::nullopt;
}

}  // namespace

namespace ORNXDlnaTables {

std::optional<QString> mimeTypeForExtension(const QString& extension, ORNXDeviceSignature signature)
{
    if (extension.isEmpty()) return std::nullopt;
    if (signature == ORNXDeviceSignatureSamsung) {
        if (auto mime = lookupMime(kSamsungMimeTable, extension)) return mime;
    }
    return lookupMime(kMimeTable, extension);
}

QString mimeTypeForFileName(const QString& fileName, ORNXDeviceSignature signature)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const qsizetype slash = fileName.lastIndexOf(u'/');
    if (dot >= 0 && dot > slash) {
        if (auto mime = mimeTypeForExtension(fileName.mid(dot + 1), signature)) return *mime;
    }
    return QStringLiteral("application/octet-stream");
}

QString dlnaExtensionForMimeType(const QString& mimeType)
{
    // Parameters after ";" do not change the profile.
    const QString bare = mimeType.section(u';', 0, 0).trimmed();
    for (const DlnaEntry& entry : kDlnaTable) {
        if (bare.compare(QLatin1String(entry.mimeType), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(entry.extension);
    }
    return QStringLiteral("*");
}

}  // namespace ORNXDlnaTables
