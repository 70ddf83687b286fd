// The sprite load on a thread of its own while this thread, standing in for
// the processing thread, asks for images and builds phase textures.
#include "spritestest.h"
#include "thingtypetest.h"

#include <client/things/sessionstate.h>
#include <client/things/spritepreload.h>

#include <future>

using sprwriter::Pixel;

namespace {

constexpr int SpriteCount = 20000;
const std::string SprPath = "data/things/772/Velda.spr";

Pixel colourOf(int id) { return {uint8_t(id), uint8_t(id >> 8), 7, 255}; }
int pixelOf(int id) { return id % 1024; }

// Sprite id i: one pixel of its own colour at its own place.
std::string bigFile()
{
    std::vector<std::string> sprites;
    for(int id = 1; id <= SpriteCount; ++id)
        sprites.push_back(sprwriter::encipheredSprite(1, {{uint16_t(pixelOf(id)), {colourOf(id)}}}));
    return sprwriter::encipheredFile(0xC0FFEE, sprites);
}

class SpritePreloadTest : public SpritesTest
{
protected:
    // A 1 x 1 item of 4 x 2 patterns over sprites 1 to 8.
    ThingTypePtr itemType()
    {
        g_session.clientVersion = 1098;
        writableFeatures().set(18, true);
        datwriter::FrameGroup group;
        group.patternX = 4;
        group.patternY = 2;
        auto type = stdext::make_shared_object<ThingType>();
        auto stream = stdext::make_shared_object<FileStream>(
            "t.dat", datwriter::entryBytes({{}, {group}}, datwriter::Layout::of(1098, true, false, false)));
        type->unserialize(100, ThingCategoryItem, *stream);
        return type;
    }
};

} // namespace

TEST_F(SpritePreloadTest, ImagesDuringALoadAreNoneOrExact)
{
    write(SprPath, bigFile());
    const ThingTypePtr type = itemType();

    auto load = std::async(std::launch::async, [] { return g_sprites.loadSpr("/data/things/772/Velda"); });
    int exact = 0;
    const auto round = [&] {
        for(int id = 1; id <= SpriteCount; id += 997) {
            if(const ImagePtr image = g_sprites.getSpriteImage(id)) {
                ASSERT_EQ(image->getPixels(), picture(32, {{pixelOf(id), colourOf(id)}})) << id;
                ++exact;
            }
        }
        const int count = g_sprites.getSpritesCount();
        EXPECT_TRUE(count == 0 || count == SpriteCount) << count;
        (void)g_sprites.isLoaded();
        type->releaseTextures();
        // The size is set once the file opens and stays: before it, no atlas.
        const int sizeBefore = g_sprites.getSpriteSize();
        if(!type->getTexture(0)) {
            EXPECT_EQ(sizeBefore, 0);
        }
        for(const Rect& rect : type->phaseFrameRects()[0])
            EXPECT_TRUE(rect.isEmpty() || rect.size() == Size(1, 1));
    };
    while(load.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        round();
    // And once with the load done: every image is there.
    exact = 0;
    round();
    EXPECT_EQ(exact, (SpriteCount + 996) / 997);
    EXPECT_TRUE(load.get());
    EXPECT_EQ(events(), "progress 0.000,end");
}

TEST_F(SpritePreloadTest, ShutdownDuringALoadWaitsAndUnloads)
{
    write(SprPath, bigFile());
    startSpritePreload("/data/things/772/Velda");
    unloadSprites();
    EXPECT_TRUE(g_sprites.isLoaded()) << "the load ran to its end";
    EXPECT_EQ(g_sprites.getSpritesCount(), 0);
    EXPECT_FALSE(g_sprites.getSpriteImage(1));
    unloadSprites(); // once more, with the preload long done
}
