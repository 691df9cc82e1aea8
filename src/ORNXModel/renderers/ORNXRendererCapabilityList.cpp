#include "ORNXModel/renderers/ORNXRendererCapabilityList.h"

#include <QHash>
#include <QSet>

#include "ORNXModel/MediaItems/ORNXMediaType.h"

ORNXRendererCapabilityList::ORNXRendererCapabilityList(const QVariantMap& actionsList)
{
    // Settings of the renderer that the lists keep among its capabilities.
    static const QSet<QString> settings = {QStringLiteral("MaxVolume"), QStringLiteral("locale"),
                                           QStringLiteral("PiP_pref")};
    for (auto it = actionsList.cbegin(); it != actionsList.cend(); ++it) {
        if (settings.contains(it.key())) continue;
        actionsList_[mediaTypeForName(it.key())] = capabilitiesForText(it.value().toString());
    }
}

uint32_t ORNXRendererCapabilityList::getCapabilitiesForMediaType(int64_t mediaType) const
{
    const auto it = actionsList_.find(mediaType);
    return it == actionsList_.end() ? 0 : it->second;
}

int64_t ORNXRendererCapabilityList::mediaTypeForName(const QString& name)
{
    static const QHash<QString, int64_t> types = {
        {QStringLiteral("Video"), ORNXMediaTypeVideo},
        {QStringLiteral("Audio"), ORNXMediaTypeAudio},
        {QStringLiteral("AudioStream"), ORNXMediaTypeAudioStream},
        {QStringLiteral("VideoStream"), ORNXMediaTypeVideoStream},
        {QStringLiteral("Photo"), ORNXMediaTypePhoto},
    };
    return types.value(name, ORNXMediaTypeVideo);
}

uint32_t ORNXRendererCapabilityList::capabilitiesForText(const QString& text)
{
    static const QHash<QString, uint32_t> bits = {
        {QStringLiteral("VOLUME"), ORNXRendererCapabilityVolume},
        {QStringLiteral("SEEK_TRANS"), ORNXRendererCapabilitySeekTrans},
        {QStringLiteral("SEEK_PAUSED"), ORNXRendererCapabilitySeekPaused},
        {QStringLiteral("SEEK_PLAYING"), ORNXRendererCapabilitySeekPlaying},
        {QStringLiteral("SEEK"), ORNXRendererCapabilitySeek},
        {QStringLiteral("PAUSE"), ORNXRendererCapabilityPause},
        {QStringLiteral("SHOW_POSITION"), ORNXRendererCapabilityShowPosition},
        {QStringLiteral("MUTE"), ORNXRendererCapabilityMute},
    };
    uint32_t result = 0;
    if (text.isEmpty()) return result;
    for (const QString& piece : text.split(QLatin1Char(','))) result += bits.value(piece, 0);
    return result;
}
