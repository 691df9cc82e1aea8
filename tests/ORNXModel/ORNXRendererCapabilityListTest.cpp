#include <gtest/gtest.h>

#include "ORNXModel/renderers/ORNXRendererCapabilityList.h"

namespace {

TEST(ORNXRendererCapabilityList, CapabilityTextsGiveTheirBits)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"VOLUME,MUTE,PAUSE,SHOW_POSITION", 113},
        {"SEEK", 14},
        {"SEEK_PLAYING", 8},
        {"", 0},
        {"VOLUME, MUTE", 1},  // no blanks are trimmed
        {"volume", 0},        // names are case-sensitive
        {"VOLUME,MUTE,PAUSE,SEEK,SHOW_POSITION", 127},
    };
    for (const auto& [text, bits] : cases)
        EXPECT_EQ(ORNXRendererCapabilityList::capabilitiesForText(QString::fromLatin1(text)), bits) << text;
}

TEST(ORNXRendererCapabilityList, MediaTypeNamesAndSettingsEntries)
{
    EXPECT_EQ(ORNXRendererCapabilityList::mediaTypeForName("AudioStream"), 258);
    EXPECT_EQ(ORNXRendererCapabilityList::mediaTypeForName("VideoStream"), 257);
    EXPECT_EQ(ORNXRendererCapabilityList::mediaTypeForName("Photo"), 4);
    // "Image" is no name of the capability list: it counts as Video, as any unknown name.
    EXPECT_EQ(ORNXRendererCapabilityList::mediaTypeForName("Image"), 1);
    EXPECT_EQ(ORNXRendererCapabilityList::mediaTypeForName("Pictures"), 1);
    EXPECT_EQ(ORNXRendererCapabilityList(QVariantMap{{"Image", "PAUSE"}}).getCapabilitiesForMediaType(1),
              16u);
    EXPECT_EQ(ORNXRendererCapabilityList(QVariantMap{{"Image", "PAUSE"}}).getCapabilitiesForMediaType(4), 0u);

    // "MaxVolume", "locale" and "PiP_pref" are settings: they must not overwrite the Video entry.
    const ORNXRendererCapabilityList list({{"Video", "VOLUME,SEEK"},
                                           {"Audio", "MUTE"},
                                           {"Photo", ""},
                                           {"MaxVolume", "40"},
                                           {"locale", "**"},
                                           {"PiP_pref", "1"}});
    EXPECT_EQ(list.getCapabilitiesForMediaType(1), 15u);
    EXPECT_EQ(list.getCapabilitiesForMediaType(2), 64u);
    EXPECT_EQ(list.getCapabilitiesForMediaType(4), 0u);
    EXPECT_EQ(list.getCapabilitiesForMediaType(258), 0u);  // no entry
    EXPECT_EQ(list.actionsList().size(), 3u);
}

}  // namespace
