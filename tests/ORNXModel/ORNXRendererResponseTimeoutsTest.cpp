#include <gtest/gtest.h>

#include "ORNXModel/renderers/ORNXRendererResponseTimeouts.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"

namespace {

TEST(ORNXRendererResponseTimeouts, ListedValuesOverrideDefaults)
{
    const ORNXRendererResponseTimeouts timeouts(
        {{"ActionPlay", 60}, {"ActionSetAVTransportURI", 60.9}, {"ActionStop", 0}, {"ActionPause", -3}});
    EXPECT_EQ(timeouts.timeoutForAction(ORNXUPnPActionPlay), 60);
    EXPECT_EQ(timeouts.timeoutForAction(ORNXUPnPActionSetAVTransportURI), 60);  // whole seconds
    EXPECT_EQ(timeouts.timeoutForAction(ORNXUPnPActionSeek), 15);
    EXPECT_EQ(timeouts.timeoutForAction(ORNXUPnPActionStop), 10);   // 0 keeps the default
    EXPECT_EQ(timeouts.timeoutForAction(ORNXUPnPActionPause), 10);  // so does a negative value
    EXPECT_EQ(timeouts.timeoutForAction(ORNXUPnPActionGetProtocolInfo), 10);
    EXPECT_EQ(timeouts.timeoutForAction(-1), 15);
    EXPECT_EQ(timeouts.timeoutForAction(20), 10);
}

TEST(ORNXRendererUPnPActions, NamesAndDefaults)
{
    EXPECT_EQ(ORNXRendererUPnPActions::nameForAction(1, QStringLiteral("GetInfo")),
              QStringLiteral("ActionPlay:GetInfo"));
    EXPECT_EQ(ORNXRendererUPnPActions::nameForAction(1, QStringLiteral("")), QStringLiteral("ActionPlay:"));
    EXPECT_EQ(ORNXRendererUPnPActions::nameForAction(-1), QStringLiteral("ActionUnknown"));
    EXPECT_EQ(ORNXRendererUPnPActions::nameForAction(14), QStringLiteral("ActionUnknown"));
    EXPECT_EQ(ORNXRendererUPnPActions::nameForAction(13), QStringLiteral("ActionGetProtocolInfo"));
    EXPECT_EQ(ORNXRendererUPnPActions::nameForAction(5), QStringLiteral("ActionGetCurrentTransportActions"));
    for (int32_t action = -2; action <= 15; ++action) {
        const bool slow = action == -1 || action == 0 || action == 4;
        EXPECT_EQ(ORNXRendererUPnPActions::defaultTimeoutForAction(action), slow ? 15 : 10) << action;
    }
}

TEST(ORNXRendererWorkarounds, ExactNamesOnly)
{
    const ORNXRendererWorkarounds workarounds({"NoHTTPS", "ShortenURL"});
    EXPECT_TRUE(workarounds.isWorkaroundEnabled(ORNXWorkaroundName::NoHTTPS));
    EXPECT_FALSE(workarounds.isWorkaroundEnabled(QStringLiteral("nohttps")));
    EXPECT_FALSE(workarounds.isWorkaroundEnabled(ORNXWorkaroundName::InitWithMp4));
}

}  // namespace
