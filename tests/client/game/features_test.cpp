#include <client/game/game.h>
#include <framework/stdext/exception.h>

#include <gtest/gtest.h>

TEST(GameFeatures, EveryNumberedBitAndNothingBeyond)
{
    Game game;
    game.enableFeature(0);
    game.enableFeature(130);
    EXPECT_TRUE(game.getFeature(0));
    EXPECT_TRUE(game.getFeature(130));
    EXPECT_FALSE(game.getFeature(1));
    game.disableFeature(130);
    EXPECT_FALSE(game.getFeature(130));
    for(int bad : {131, -1}) {
        try {
            game.enableFeature(bad);
            FAIL() << bad;
        } catch(const stdext::exception& e) {
            EXPECT_STREQ("invalid bitset position", e.what());
        }
        EXPECT_THROW(game.getFeature(bad), stdext::exception);
    }
    game.enableFeature(5);
    game.resetFeatures();
    EXPECT_FALSE(game.getFeature(5));
}
