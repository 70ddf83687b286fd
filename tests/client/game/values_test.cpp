#include "gametest.h"
#include "framework/net/nettest.h"

#include <framework/stdext/exception.h>

#include <gtest/gtest.h>

namespace {

using GameFeatures = GameTest;
using GameOs = GameTest;
using GameNames = GameTest;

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

TEST_F(GameOs, PlatformCodeUntilACustomOne)
{
    // This build reports "linux", which counts as 21.
    Game game;
    const std::pair<int, int> cases[] = {{-1, 21}, {-5, 21}, {0, 0}, {20, 20}, {23, 23}};
    for(const auto& [custom, expected] : cases) {
        game.setCustomOs(custom);
        EXPECT_EQ(game.getOs(), expected) << custom;
    }
}

TEST_F(GameNames, CapitalizationFollowsFeature22)
{
    Game game;
    struct Case
    {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"john doe", "John Doe"},
        {"a  b   c", "A  B   C"},
        {" lead", " Lead"},
        {"mary-ann", "Mary-ann"},
        {"ALREADY up", "ALREADY Up"},
        {"1st x", "1st X"},
        {"\xe0gua \xff\xdf", "\xc0gua \xdf\xdf"},
        {std::string("z\0z", 3), std::string("Z\0z", 3)},
    };
    for(const Case& c : cases)
        EXPECT_EQ(game.capitalizeName(c.in), c.in) << "feature off: " << c.in;
    game.enableFeature(22);
    for(const Case& c : cases)
        EXPECT_EQ(game.capitalizeName(c.in), c.out) << c.in;
}

} // namespace
