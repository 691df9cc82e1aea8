// The DIDL-Lite object model: one item or container of a DIDL-Lite document with its
// metadata, person roles, album art and resources.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "ORNXModel/upnp/ORNXProtocolInfo.h"

struct ORNXDidlPersonRole {
    QString name;
    QString role;  // empty: no role attribute
};

struct ORNXDidlAlbumArt {
    QString uri;
    QString dlnaProfile;  // dlna:profileID, empty: none
};

// A res element. Optional attributes are absent unless set.
struct ORNXDidlResource {
    QString uri;
    ORNXProtocolInfo protocolInfo;
    std::optional<uint32_t> duration;  // seconds
    std::optional<uint64_t> size;      // bytes
    QString protection;
    std::optional<uint32_t> bitrate;
    std::optional<uint32_t> bitsPerSample;
    std::optional<uint32_t> sampleFrequency;
    std::optional<uint32_t> nbAudioChannels;
    QString resolution;
    std::optional<uint32_t> colorDepth;
};

// The description block of an object.
struct ORNXDidlDescription {
    QString description;
    QString longDescription;
    QString iconUri;
    QString region;
    QString rating;
    QString rights;
    QString date;
    QString language;
};

struct ORNXDidlObject {
    QString classType;  // upnp:class, e.g. "object.item.videoItem"
    QString className;  // the name attribute of upnp:class
    QString objectID;
    QString parentID;
    QString title;
    QString creator;
    QString date;  // dc:date as written
    QList<ORNXDidlPersonRole> artists;
    QList<ORNXDidlPersonRole> actors;
    QList<ORNXDidlPersonRole> authors;
    QStringList genres;
    QString album;
    ORNXDidlDescription description;
    bool restricted = false;
    QList<ORNXDidlAlbumArt> albumArts;
    QList<ORNXDidlResource> resources;
    // The object written back as a whole DIDL-Lite document (set by the reader).
    QString didl;

    bool isContainer() const { return classType.startsWith(QLatin1String("object.container")); }
    // The UPnP class for a file name: by the MIME type the MIME table gives for its
    // extension, "object.item.audioItem.musicTrack", "object.item.videoItem" (also for HLS
    // playlists), "object.item.imageItem.photo", else "object.item".
    static QString getUPnPClass(const QString& fileName);
};
