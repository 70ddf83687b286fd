/*
 * Checks two rules of Game that need no session: which platform code getOs reports and how
 * capitalizeName changes a name.
 */
#include "gametest.h"

#include <gtest/gtest.h>

namespace {

using GameOs = GameTest;
using GameNames = GameTest;

TEST_F(GameOs, PlatformCodeUntilACustomOne)
{
    // This build reports "linux", which counts as 21.
    Game game;
    // Any negative value falls back to the build's code; 0 is already a custom one.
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
    // Only a letter at the start or after a space is raised, so "mary-ann" keeps its second a.
    // Single-byte 0xe0 becomes 0xc0, while 0xdf stays.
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
