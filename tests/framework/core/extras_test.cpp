/*
 * Checks a set of on/off options reached by name: their defaults and descriptions, that setting
 * one by name changes the member other code reads directly, and that an unknown name ends the
 * process.
 */
#include <framework/core/extras.h>

#include <gtest/gtest.h>

TEST(Extras, DefaultsNamesAndDescriptions)
{
    Extras extras;
    const std::vector<std::string> names = extras.getAll();
    EXPECT_EQ(names, (std::vector<std::string>{"debugPathfinding", "debugPredictiveWalking", "debugProxy",
                                                "debugRender", "debugWalking", "debugWidgets",
                                                "disablePredictiveWalking", "limitedPolling", "showPredictions"}));
    // limitedPolling is the only option that starts switched on.
    for(const std::string& name : names)
        EXPECT_EQ(extras.get(name), name == "limitedPolling") << name;
    EXPECT_EQ(extras.getDescription("debugPathfinding"), "Debug path finding");
}

TEST(Extras, SetChangesTheMemberCodeReads)
{
    Extras extras;
    extras.set("debugWalking", true);
    EXPECT_TRUE(extras.debugWalking);
    EXPECT_TRUE(extras.get("debugWalking"));
    extras.set("limitedPolling", false);
    EXPECT_FALSE(extras.limitedPolling);
}

TEST(ExtrasDeathTest, UnknownNameIsFatal)
{
    Extras extras;
    // Names are case-sensitive, so a capital L is enough to miss. EXPECT_EXIT runs the call in a
    // child process, which leaves the test itself alive.
    EXPECT_EXIT(extras.get("LimitedPolling"), testing::ExitedWithCode(255), "^Invalid extraOptions key:LimitedPolling");
    EXPECT_EXIT(extras.set("nope", true), testing::ExitedWithCode(255), "Invalid extraOptions key:nope");
    EXPECT_EXIT(extras.getDescription(""), testing::ExitedWithCode(255), "Invalid extraOptions key:");
}
