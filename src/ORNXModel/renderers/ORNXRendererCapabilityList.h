// What a renderer can do (volume, mute, pause, seek, position) per media type, from one key
// of a capability list's "RendererCapabilities". Immutable.
#pragma once
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <map>

enum ORNXRendererCapability : uint32_t {
    ORNXRendererCapabilityVolume = 1,
    ORNXRendererCapabilitySeekTrans = 2,
    ORNXRendererCapabilitySeekPaused = 4,
    ORNXRendererCapabilitySeekPlaying = 8,
    ORNXRendererCapabilitySeek = 14,  // the three seek bits together
    ORNXRendererCapabilityPause = 16,
    ORNXRendererCapabilityShowPosition = 32,
    ORNXRendererCapabilityMute = 64,
};

class ORNXRendererCapabilityList {
public:
    // Media-type name ("Video", "Audio", "AudioStream", "VideoStream", "Photo") -> capability
    // names joined by ",". The settings that lists keep beside them ("MaxVolume", "locale",
    // "PiP_pref") are not capabilities and are skipped; any other name counts as Video.
    explicit ORNXRendererCapabilityList(const QVariantMap& actionsList);

    // Capability bits of a media type code (1 video, 2 audio, 4 photo, 257, 258); 0 when the
    // list has no entry for it.
    uint32_t getCapabilitiesForMediaType(int64_t mediaType) const;
    const std::map<int64_t, uint32_t>& actionsList() const { return actionsList_; }

    // The media type code of a name; a name that is none of the five is Video ("Image" too).
    static int64_t mediaTypeForName(const QString& name);
    // The bits of "VOLUME,MUTE,..." (exact names, no blanks trimmed; unknown names add 0).
    static uint32_t capabilitiesForText(const QString& text);

private:
    std::map<int64_t, uint32_t> actionsList_;
};
