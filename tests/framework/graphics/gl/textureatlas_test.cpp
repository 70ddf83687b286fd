/*
 * Checks where the texture atlas places pictures and when it tells the caller to draw them. A
 * picture takes a square block whose side is a power of two, cut from larger blocks by splitting
 * them in four, and its key finds it again until the atlas is emptied. The atlas is a global, so
 * the fixture resets it before each test; that reset leaves the fonts atlas alone, which the font
 * test clears itself.
 */
#include "painterfixture.h"

#include <framework/graphics/graphics.h>
#include <framework/graphics/textureatlas.h>
#include <framework/stdext/format.h>

namespace {

class AtlasTest : public PainterTest
{
protected:
    void SetUp() override
    {
        PainterTest::SetUp();
        g_atlas.reset();
    }
    // drawn receives whether the place is new, in which case the caller has to draw the picture
    // into it.
    Point cache(uint64_t key, const Size& size, bool* drawn = nullptr)
    {
        bool mustDraw = false;
        const Point pos = g_atlas.cacheTexture(key, size, mustDraw);
        if(drawn)
            *drawn = mustDraw;
        return pos;
    }
};

TEST_F(AtlasTest, SplitsBlocksInFourInPlacementOrder)
{
    ASSERT_EQ(g_atlas.getSize(), 4096) << "llvmpipe's limit is above 4096";
    bool drawn = false;
    EXPECT_EQ(cache(1, Size(40, 20), &drawn), Point(0, 0));
    EXPECT_TRUE(drawn);
    EXPECT_EQ(cache(2, Size(40, 20)), Point(0, 64));
    // The longer side picks the block, so 64 x 1 takes a whole 64 block.
    EXPECT_EQ(cache(3, Size(64, 1)), Point(64, 0));
    // 33 is just too large for a 32 block and also takes a 64.
    EXPECT_EQ(cache(4, Size(33, 33)), Point(64, 64));
    EXPECT_EQ(cache(5, Size(10, 10)), Point(0, 128));

    EXPECT_EQ(cache(2, Size(40, 20), &drawn), Point(0, 64));
    EXPECT_FALSE(drawn) << "already there";
}

TEST_F(AtlasTest, ARepeatedKeyKeepsItsPlaceUntilTheAtlasIsReset)
{
    bool drawn = false;
    EXPECT_EQ(cache(1, Size(32, 32)), Point(0, 0));
    EXPECT_EQ(cache(2, Size(32, 32)), Point(0, 32));
    for(int i = 0; i < 2; ++i) {
        EXPECT_EQ(cache(1, Size(32, 32), &drawn), Point(0, 0));
        EXPECT_FALSE(drawn);
    }
    EXPECT_EQ(cache(2, Size(32, 32)), Point(0, 32));

    g_atlas.reset();
    EXPECT_EQ(cache(2, Size(32, 32), &drawn), Point(0, 0));
    EXPECT_TRUE(drawn) << "the reset forgot every place";
    EXPECT_EQ(cache(1, Size(32, 32), &drawn), Point(0, 32));
    EXPECT_TRUE(drawn);
}

TEST_F(AtlasTest, RefusesLargePicturesAndStartsEmptyAfterFilling)
{
    EXPECT_EQ(cache(1, Size(600, 10)), Point(-1, -1));
    EXPECT_EQ(cache(2, Size(3000, 3000)), Point(-1, -1));
    // The refused pictures took no space, so this one still gets the first corner.
    EXPECT_EQ(cache(3, Size(300, 300)), Point(0, 0));

    // Sixty-four 512 blocks fill a 4096 atlas, less the one split above.
    for(uint64_t key = 10; key < 10 + 63; ++key)
        ASSERT_GE(cache(key, Size(512, 512)).x, 0) << key;
    // Finding no room does two things: this request is refused and the whole atlas is emptied for
    // the ones that follow.
    EXPECT_EQ(cache(100, Size(512, 512)), Point(-1, -1));
    bool drawn = false;
    EXPECT_EQ(cache(3, Size(300, 300), &drawn), Point(0, 0));
    EXPECT_TRUE(drawn) << "the atlas was emptied, so the picture is drawn again";
}

TEST_F(AtlasTest, StatsCountFreeBlocksOfEachClass)
{
    // The fonts atlas (the middle part) holds what other tests' fonts put there.
    const std::string stats = g_atlas.getStats();
    const std::string rest = stats.substr(stats.find(" | "));
    EXPECT_EQ(rest.substr(rest.rfind(" | ")), stdext::format(" | (4096|%i)", g_graphics.getMaxTextureSize()));
    EXPECT_EQ(stats, "0 0 0 0 0 0 4" + rest);
    cache(1, Size(32, 32));
    // Placing a 32 block splits one block of every class from 2048 down to 64, and each split
    // leaves three of its four parts free.
    EXPECT_EQ(g_atlas.getStats(), "3 3 3 3 3 3 3" + rest);
}

TEST_F(AtlasTest, FontsGoToTheFontsAtlas)
{
    g_atlas.resetAtlas(Atlas::FontsAtlas); // other tests' fonts may be there
    const TexturePtr font = solidTexture(100, 50, {255, 255, 255, 255});
    EXPECT_EQ(g_atlas.cacheFont(font), Point(0, 0));
    // Fonts are not looked up by key: the same texture gets a second 128 block.
    EXPECT_EQ(g_atlas.cacheFont(font), Point(0, 128));
    EXPECT_EQ(g_atlas.getSize(), 4096);
    EXPECT_EQ(painter().getSavedStateCount(), 0);
    g_atlas.resetAtlas(Atlas::FontsAtlas);
}

} // namespace
