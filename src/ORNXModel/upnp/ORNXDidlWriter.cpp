#include "ORNXModel/upnp/ORNXDidlWriter.h"

namespace {

bool isXmlChar(char16_t c)
{
    if (c == 0x9 || c == 0xA || c == 0xD) return true;
    if (c < 0x20) return false;
    return c != 0xFFFE && c != 0xFFFF;
}

void appendElement(QString& out, const char* name, const QString& text, const QString& attributes = {})
{
    out += u'<';
    out += QLatin1String(name);
    out += attributes;
    out += u'>';
    out += ORNXDidlWriter::escape(text);
    out += QLatin1String("</");
    out += QLatin1String(name);
    out += u'>';
}

QString attribute(const char* name, const QString& value)
{
    return u' ' + QLatin1String(name) + QLatin1String("=\"") + ORNXDidlWriter::escape(value) + u'"';
}

void appendPersons(QString& out, const char* name, const QList<ORNXDidlPersonRole>& persons)
{
    for (const ORNXDidlPersonRole& person : persons)
        appendElement(out, name, person.name,
                      person.role.isEmpty() ? QString() : attribute("role", person.role));
}

void appendIfSet(QString& out, uint32_t mask, uint32_t bit, const char* name, const QString& text)
{
    if ((mask & bit) && !text.isEmpty()) appendElement(out, name, text);
}

QString resourceAttributes(const ORNXDidlResource& res, uint32_t mask)
{
    QString attrs;
    if ((mask & ORNXDidlWriter::kMaskResDuration) && res.duration)
        attrs += attribute("duration", ORNXDidlWriter::formatDuration(*res.duration));
    if ((mask & ORNXDidlWriter::kMaskResSize) && res.size)
        attrs += attribute("size", QString::number(*res.size));
    if ((mask & ORNXDidlWriter::kMaskResProtection) && !res.protection.isEmpty())
        attrs += attribute("protection", res.protection);
    if ((mask & ORNXDidlWriter::kMaskResResolution) && !res.resolution.isEmpty())
        attrs += attribute("resolution", res.resolution);
    if ((mask & ORNXDidlWriter::kMaskResBitrate) && res.bitrate)
        attrs += attribute("bitrate", QString::number(*res.bitrate));
    if ((mask & ORNXDidlWriter::kMaskResBitsPerSample) && res.bitsPerSample)
        attrs += attribute("bitsPerSample", QString::number(*res.bitsPerSample));
    if ((mask & ORNXDidlWriter::kMaskResSampleFrequency) && res.sampleFrequency)
        attrs += attribute("sampleFrequency", QString::number(*res.sampleFrequency));
    if ((mask & ORNXDidlWriter::kMaskResNbAudioChannels) && res.nbAudioChannels)
        attrs += attribute("nrAudioChannels", QString::number(*res.nbAudioChannels));
    if ((mask & ORNXDidlWriter::kMaskResColorDepth) && res.colorDepth)
        attrs += attribute("colorDepth", QString::number(*res.colorDepth));
    // protocolInfo goes last: renderers with the "NoSemicolonInProtocolInfo" workaround
    // have a trailing ";" removed right before the end of the start tag.
    attrs += attribute("protocolInfo", res.protocolInfo.toString());
    return attrs;
}

}  // namespace

QString ORNXDidlWriter::header()
{
    return QStringLiteral(
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\""
        " xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">");
}

QString ORNXDidlWriter::escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar ch : text) {
        switch (ch.unicode()) {
            case u'&':
                out += QLatin1String("&amp;");
                break;
            case u'<':
                out += QLatin1String("&lt;");
                break;
            case u'>':
                out += QLatin1String("&gt;");
                break;
            case u'"':
                out += QLatin1String("&quot;");
                break;
            case u'\'':
                out += QLatin1String("&apos;");
                break;
            default:
                if (isXmlChar(ch.unicode())) out += ch;
        }
    }
    return out;
}

QString ORNXDidlWriter::formatDuration(uint32_t seconds)
{
    return QStringLiteral("%1:%2:%3.000")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ORNXDidlWriter::toDidl(const ORNXDidlObject& object, uint32_t mask)
{
    const char* element = object.isContainer() ? "container" : "item";
    QString out;
    out += u'<';
    out += QLatin1String(element);
    out += attribute("id", object.objectID);
    out += attribute("parentID", object.parentID);
    out += attribute("restricted", object.restricted ? QStringLiteral("1") : QStringLiteral("0"));
    out += u'>';

    appendElement(out, "dc:title", object.title);
    appendIfSet(out, mask, kMaskCreator, "dc:creator", object.creator);
    if (mask & kMaskArtist) appendPersons(out, "upnp:artist", object.artists);
    if (mask & kMaskActor) appendPersons(out, "upnp:actor", object.actors);
    if (mask & kMaskAuthor) appendPersons(out, "upnp:author", object.authors);
    appendIfSet(out, mask, kMaskAlbum, "upnp:album", object.album);
    if (mask & kMaskGenre) {
        for (const QString& genre : object.genres) appendElement(out, "upnp:genre", genre);
    }
    if (mask & kMaskAlbumArtURI) {
        for (const ORNXDidlAlbumArt& art : object.albumArts) {
            if (art.uri.isEmpty()) continue;
            appendElement(
                out, "upnp:albumArtURI", art.uri,
                art.dlnaProfile.isEmpty() ? QString() : attribute("dlna:profileID", art.dlnaProfile));
        }
    }
    appendIfSet(out, mask, kMaskDate, "dc:date", object.date);
    const ORNXDidlDescription& d = object.description;
    appendIfSet(out, mask, kMaskDescription, "dc:description", d.description);
    appendIfSet(out, mask, kMaskLongDescription, "upnp:longDescription", d.longDescription);
    appendIfSet(out, mask, kMaskIcon, "upnp:icon", d.iconUri);
    appendIfSet(out, mask, kMaskRegion, "upnp:region", d.region);
    appendIfSet(out, mask, kMaskRating, "upnp:rating", d.rating);
    appendIfSet(out, mask, kMaskRights, "dc:rights", d.rights);
    appendIfSet(out, mask, kMaskLanguage, "dc:language", d.language);
    appendElement(out, "upnp:class", object.classType,
                  object.className.isEmpty() ? QString() : attribute("name", object.className));
    if (mask & kMaskRes) {
        for (const ORNXDidlResource& res : object.resources)
            appendElement(out, "res", res.uri, resourceAttributes(res, mask));
    }

    out += QLatin1String("</");
    out += QLatin1String(element);
    out += u'>';
    return out;
}

QString ORNXDidlWriter::toDocument(const ORNXDidlObject& object, uint32_t mask)
{
    return header() + toDidl(object, mask) + footer();
}
