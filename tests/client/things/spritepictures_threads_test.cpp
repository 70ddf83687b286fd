// Pictures decoded on one thread and released on another, whose memory the
// releasing thread's next decodes take up, also after that thread has ended.
#include "spritestest.h"

#include <thread>

using sprwriter::Pixel;

namespace {

const std::string SprPath = "data/things/772/Velda.spr";
const Pixel White{255, 255, 255, 255}, Red{255, 0, 0, 255};

std::vector<std::pair<int, Pixel>> allWhite()
{
    std::vector<std::pair<int, Pixel>> pixels;
    for(int i = 0; i < 32 * 32; ++i)
        pixels.push_back({i, White});
    return pixels;
}

} // namespace

TEST_F(SpritesTest, PicturesReleasedOnAnotherThread)
{
    write(SprPath, sprwriter::classicFile(1, {{true, sprwriter::runs({{0, std::vector<Pixel>(32 * 32, White)}})},
                                              {true, sprwriter::runs({{7, {Red}}})}}));
    ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda"));
    const auto whole = picture(32, allWhite());
    const auto sparse = picture(32, {{7, Red}});

    // Made here, released there: the other thread ends holding its memory.
    ImagePtr madeHere = g_sprites.getSpriteImage(1);
    ASSERT_TRUE(madeHere);
    std::thread([held = std::move(madeHere)]() mutable { held.reset(); }).join();

    // Made there, released here: this thread's next pictures reuse its memory.
    ImagePtr madeThere;
    std::thread([&] {
        madeThere = g_sprites.getSpriteImage(1);
        ImagePtr dropped = g_sprites.getSpriteImage(2);
    }).join();
    ASSERT_TRUE(madeThere);
    EXPECT_EQ(madeThere->getPixels(), whole);
    madeThere.reset();
    for(int round = 0; round < 2; ++round) {
        ASSERT_TRUE(g_sprites.getSpriteImage(2));
        EXPECT_EQ(g_sprites.getSpriteImage(2)->getPixels(), sparse);
        const ImagePtr held = g_sprites.getSpriteImage(1);
        ASSERT_TRUE(held);
        EXPECT_EQ(g_sprites.getSpriteImage(2)->getPixels(), sparse);
        EXPECT_EQ(held->getPixels(), whole);
    }
}
