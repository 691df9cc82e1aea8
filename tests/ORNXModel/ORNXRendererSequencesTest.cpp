#include <gtest/gtest.h>

#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "ORNXModel/renderers/ORNXRendererSequences.h"

namespace {

const QVariantMap kDescriptions = {
    {"Reset", QStringList{"Stop", "Reset", "SetURI"}},
    {"Standard", QStringList{"SetURI"}},
    {"Stop", QStringList{"Stop", "SetURI"}},
};

QVariantMap cells(const QString& video, const QString& audio, const QString& image)
{
    return {{"Video", video}, {"Audio", audio}, {"Image", image}};
}

TEST(ORNXRendererSequences, ChoosesByStateAndItemTypesElseDefault)
{
    const ORNXRendererSequences sequences({{"Default", "Standard"},
                                           {"PlayingVideo", cells("Stop", "Standard", "Reset")},
                                           {"PausedAudio", cells("Stop", "Standard", "Standard")}},
                                          kDescriptions);
    const QStringList stop{"Stop", "SetURI"};
    const QStringList standard{"SetURI"};
    // Video requested while an audio item is paused.
    EXPECT_EQ(sequences.sequenceForTransition(2, ORNXRendererTransportStatePausedPlayback, 1), stop);
    // Any state but paused counts as playing, stopped included; streams count as their type.
    EXPECT_EQ(sequences.sequenceForTransition(257, ORNXRendererTransportStateStopped, 4),
              (QStringList{"Stop", "Reset", "SetURI"}));
    EXPECT_EQ(sequences.sequenceForTransition(1, ORNXRendererTransportStatePlaying, 258), standard);
    // A container (type 8) has no type word: "Playing" alone is no key, so the default.
    EXPECT_EQ(sequences.sequenceForTransition(8, ORNXRendererTransportStatePlaying, 1), standard);
    // No current item: the same.
    EXPECT_EQ(
        sequences.sequenceForTransitionFromMediaItem(nullptr, ORNXRendererTransportStatePlaying, nullptr),
        standard);
    EXPECT_EQ(sequences.resetSequence(), standard);  // no "Reset" entry
}

TEST(ORNXRendererSequences, ResetAndDefaultNamesMustBeDescribed)
{
    const ORNXRendererSequences undescribedReset({{"Default", "Stop"}, {"Reset", "Missing"}}, kDescriptions);
    EXPECT_EQ(undescribedReset.defaultSequence(), (QStringList{"Stop", "SetURI"}));
    EXPECT_FALSE(undescribedReset.resetSequence().has_value());

    const ORNXRendererSequences noDefault({{"PlayingVideo", cells("Nope", "Nope", "Nope")}}, kDescriptions);
    EXPECT_FALSE(noDefault.defaultSequence().has_value());
    EXPECT_FALSE(noDefault.sequenceForTransition(1, 0, 1).has_value());
}

}  // namespace
