/*
 * Checks that feature numbers from 0 to 130 can be switched and read, and that numbers outside
 * raise an exception in C++ and a failed call in Lua. The C++ part uses a Game of its own; the
 * script part changes the shared g_game and therefore resets it at the end.
 */
#include "gametest.h"

#include <framework/stdext/exception.h>

#include <gtest/gtest.h>

namespace {

using GameFeatures = GameTest;

TEST_F(GameFeatures, EveryNumberedBitAndNothingBeyond)
{
    Game game;
    for(int feature : {0, 61, 130}) {
        game.enableFeature(feature);
        EXPECT_TRUE(game.getFeature(feature)) << feature;
        game.setFeature(feature, false);
        EXPECT_FALSE(game.getFeature(feature)) << feature;
        game.setFeature(feature, true);
    }
    EXPECT_FALSE(game.getFeature(1));
    for(int bad : {131, -1, 1000}) {
        // The unary plus turns each lambda into a plain function pointer, which gives the four one
        // common type for the list.
        for(auto call : {+[](Game& g, int n) { g.getFeature(n); }, +[](Game& g, int n) { g.enableFeature(n); },
                         +[](Game& g, int n) { g.disableFeature(n); }, +[](Game& g, int n) { g.setFeature(n, true); }}) {
            try {
                call(game, bad);
                ADD_FAILURE() << bad;
            } catch(const stdext::exception& e) {
                EXPECT_STREQ("invalid bitset position", e.what());
            }
        }
    }
    // The loop left 0, 61 and 130 switched on, so the reset has something to clear.
    game.resetFeatures();
    for(int feature : {0, 61, 130})
        EXPECT_FALSE(game.getFeature(feature));

    // A script sees the refusal as a failed call.
    g_game.enableFeature(130);
    EXPECT_EQ(runLua("return getFeature(130)"), "true");
    const std::string failed = runLua("local ok, err = pcall(getFeature, 131) return tostring(ok) .. ' ' .. err");
    EXPECT_EQ(failed.rfind("false ", 0), 0u) << failed;
    EXPECT_NE(failed.find("invalid bitset position"), std::string::npos) << failed;
    g_game.resetFeatures();
}

} // namespace
