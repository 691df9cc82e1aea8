#include "ORNXModel/upnp/ORNXDidlReader.h"

#include <QXmlStreamReader>
#include <limits>

#include "ORNXModel/upnp/ORNXDidlWriter.h"

namespace {

// The element name without its namespace prefix: renderers are not always careful with
// their namespace declarations, so names are matched by their local part.
QStringView localName(const QXmlStreamReader& xml)
{
    const QStringView name = xml.name();
    const qsizetype colon = name.indexOf(u':');
    return colon >= 0 ? name.mid(colon + 1) : name;
}

QString attributeValue(const QXmlStreamAttributes& attributes, QLatin1String wanted)
{
    for (const QXmlStreamAttribute& attr : attributes) {
        QStringView name = attr.qualifiedName();
        const qsizetype colon = name.indexOf(u':');
        if (colon >= 0) name = name.mid(colon + 1);
        if (name == wanted) return attr.value().toString();
    }
    return {};
}

template <class T>
std::optional<T> parseUnsigned(const QString& text)
{
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok);
    if (!ok || value > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(value);
}

ORNXDidlResource readResource(QXmlStreamReader& xml)
{
    ORNXDidlResource res;
    const QXmlStreamAttributes attrs = xml.attributes();
    if (auto info = ORNXProtocolInfo::fromString(attributeValue(attrs, QLatin1String("protocolInfo"))))
        res.protocolInfo = *info;
    res.duration = ORNXDidlReader::parseDuration(attributeValue(attrs, QLatin1String("duration")));
    res.size = parseUnsigned<uint64_t>(attributeValue(attrs, QLatin1String("size")));
    res.protection = attributeValue(attrs, QLatin1String("protection"));
    res.bitrate = parseUnsigned<uint32_t>(attributeValue(attrs, QLatin1String("bitrate")));
    res.bitsPerSample = parseUnsigned<uint32_t>(attributeValue(attrs, QLatin1String("bitsPerSample")));
    res.sampleFrequency = parseUnsigned<uint32_t>(attributeValue(attrs, QLatin1String("sampleFrequency")));
    res.nbAudioChannels = parseUnsigned<uint32_t>(attributeValue(attrs, QLatin1String("nrAudioChannels")));
    res.resolution = attributeValue(attrs, QLatin1String("resolution"));
    res.colorDepth = parseUnsigned<uint32_t>(attributeValue(attrs, QLatin1String("colorDepth")));
    res.uri = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
    return res;
}

// Reads the children of an item or container element up to its end tag.
void readObjectBody(QXmlStreamReader& xml, ORNXDidlObject& object)
{
    while (xml.readNextStartElement()) {
        const QStringView name = localName(xml);
        if (name == u"res") {
            object.resources.append(readResource(xml));
        } else if (name == u"artist" || name == u"actor" || name == u"author") {
            ORNXDidlPersonRole person;
            person.role = attributeValue(xml.attributes(), QLatin1String("role"));
            QList<ORNXDidlPersonRole>& list =
                name == u"artist" ? object.artists : (name == u"actor" ? object.actors : object.authors);
            person.name = xml.readElementText(QXmlStreamReader::SkipChildElements);
            list.append(person);
        } else if (name == u"albumArtURI") {
            ORNXDidlAlbumArt art;
            art.dlnaProfile = attributeValue(xml.attributes(), QLatin1String("profileID"));
            art.uri = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            object.albumArts.append(art);
        } else if (name == u"class") {
            object.className = attributeValue(xml.attributes(), QLatin1String("name"));
            object.classType = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else {
            const QString nameText = name.toString();
            const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
            ORNXDidlDescription& d = object.description;
            if (nameText == u"title")
                object.title = text;
            else if (nameText == u"creator")
                object.creator = text;
            else if (nameText == u"date")
                object.date = d.date = text.trimmed();
            else if (nameText == u"genre")
                object.genres.append(text);
            else if (nameText == u"album")
                object.album = text;
            else if (nameText == u"description")
                d.description = text;
            else if (nameText == u"longDescription")
                d.longDescription = text;
            else if (nameText == u"icon")
                d.iconUri = text.trimmed();
            else if (nameText == u"region")
                d.region = text;
            else if (nameText == u"rating")
                d.rating = text;
            else if (nameText == u"rights")
                d.rights = text;
            else if (nameText == u"language")
                d.language = text;
        }
    }
}

bool isTrue(const QString& value)
{
    return value == u"1" || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<uint32_t> ORNXDidlReader::parseDuration(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString whole = trimmed.section(u'.', 0, 0);
    const QStringList parts = whole.split(u':');
    if (parts.size() > 3) return std::nullopt;
    uint64_t seconds = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const qulonglong value = part.toULongLong(&ok);
        // A field beyond 32 bits would wrap the sum below instead of being refused.
        if (!ok || value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
        seconds = seconds * 60 + value;
        if (seconds > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(seconds);
}

std::optional<QList<ORNXDidlObject>> ORNXDidlReader::fromDidl(const QString& text, QString* error)
{
    auto fail = [error](const QString& reason) -> std::optional<QList<ORNXDidlObject>> {
        if (error) *error = reason;
        return std::nullopt;
    };
    if (text.size() > kMaxDidlLength)
        return fail(QStringLiteral("DIDL-Lite text of %1 characters exceeds the limit of %2")
                        .arg(text.size())
                        .arg(kMaxDidlLength));

    QXmlStreamReader xml(text);
    xml.setNamespaceProcessing(false);
    QList<ORNXDidlObject> objects;
    bool sawRoot = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) return fail(QStringLiteral("DIDL-Lite text with a DTD refused"));
        if (token == QXmlStreamReader::EntityReference)
            return fail(QStringLiteral("DIDL-Lite text with an entity reference refused"));
        if (token != QXmlStreamReader::StartElement) continue;
        if (!sawRoot) {
            if (localName(xml) != u"DIDL-Lite") return fail(QStringLiteral("root element is not DIDL-Lite"));
            sawRoot = true;
            continue;
        }
        const QStringView name = localName(xml);
        if (name != u"item" && name != u"container") {
            xml.skipCurrentElement();
            continue;
        }
        if (objects.size() >= kMaxObjects) return fail(QStringLiteral("too many DIDL-Lite objects"));
        ORNXDidlObject object;
        const QXmlStreamAttributes attrs = xml.attributes();
        object.objectID = attributeValue(attrs, QLatin1String("id"));
        object.parentID = attributeValue(attrs, QLatin1String("parentID"));
        object.restricted = isTrue(attributeValue(attrs, QLatin1String("restricted")));
        readObjectBody(xml, object);
        if (xml.hasError()) break;
        object.didl = ORNXDidlWriter::toDocument(object, ORNXDidlWriter::kMaskAll);
        objects.append(std::move(object));
    }
    if (xml.hasError()) return fail(QStringLiteral("malformed DIDL-Lite: %1").arg(xml.errorString()));
    if (!sawRoot) return fail(QStringLiteral("no DIDL-Lite root element"));
    return objects;
}
