// Writes DIDL-Lite: one object as an item (or container) element under a filter mask that
// says which optional elements and attributes to write, and the document's root element.
#pragma once
#include <QString>
#include <cstdint>

#include "ORNXModel/upnp/ORNXDidlObject.h"

class ORNXDidlWriter {
public:
    // Filter mask bits, each enabling one element or attribute. The id, parentID and
    // restricted attributes, dc:title and upnp:class are always written.
    enum FilterMask : uint32_t {
        kMaskCreator = 0x1,
        kMaskArtist = 0x2,
        kMaskAlbum = 0x4,
        kMaskGenre = 0x8,
        kMaskAlbumArtURI = 0x10,
        kMaskDescription = 0x20,
        kMaskLongDescription = 0x40,
        kMaskIcon = 0x80,
        kMaskDate = 0x100,
        kMaskActor = 0x200,
        kMaskAuthor = 0x400,
        kMaskRegion = 0x800,
        kMaskRating = 0x1000,
        kMaskRights = 0x2000,
        kMaskLanguage = 0x4000,
        kMaskRes = 0x10000,
        kMaskResDuration = 0x20000,
        kMaskResSize = 0x40000,
        kMaskResProtection = 0x80000,
        kMaskResResolution = 0x100000,
        kMaskResBitrate = 0x200000,
        kMaskResBitsPerSample = 0x400000,
        kMaskResSampleFrequency = 0x800000,
        kMaskResNbAudioChannels = 0x1000000,
        kMaskResColorDepth = 0x2000000,
        kMaskAll = 0xFFFFFFFF,
    };

    // The DIDL-Lite root start tag declaring the DIDL-Lite, dc, upnp and dlna namespaces.
    static QString header();
    static QString footer() { return QStringLiteral("</DIDL-Lite>"); }

    // The object's element (without the root).
    static QString toDidl(const ORNXDidlObject& object, uint32_t mask);
    // header() + toDidl() + footer().
    static QString toDocument(const ORNXDidlObject& object, uint32_t mask);

    // XML escaping of text and attribute values (& < > " '); characters that XML 1.0 does
    // not allow are dropped so the document stays well-formed.
    static QString escape(const QString& text);
    // A res duration: "H:MM:SS.000".
    static QString formatDuration(uint32_t seconds);
};
