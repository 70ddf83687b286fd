/*
 * Checks loading textures by file name or from a stream, and the cache behind the names. Each test
 * writes PNG files into the fixture's data folder, asks g_textures for them and looks at the
 * texture or the captured log. getTexture() keeps what it loads, so names for the same file share
 * an object, and reload() puts new pictures into those same objects. Failures give a null texture,
 * not an exit. The manager is a global and must be cleared after each test.
 */
#include "filestest.h"

#include <framework/graphics/graphics.h>
#include <framework/graphics/pngcodec.h>
#include <framework/graphics/texturemanager.h>

#include "framework/core/testclock.h"
#include "framework/graphics/pngfixture.h"

#include <sstream>

namespace {

using namespace pngfixture;

class TextureManagerTest : public GlFilesTest
{
protected:
    void TearDown() override
    {
        // Without this a later test could get this test's picture for a file of the same name.
        g_textures.clearCache();
        GlFilesTest::TearDown();
    }
};

// Green, blue and alpha stay at 255; only red varies, so the tests tell pictures apart by their
// first byte.
std::string solidPng(int width, int height, uint8_t red)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 255);
    for(size_t i = 0; i < pixels.size(); i += 4)
        pixels[i] = red;
    std::ostringstream out;
    encodePng(out, width, height, 4, pixels.data());
    return out.str();
}

// A 1 x 1 animation of `frames` frames, 50 ms each, the default image being the first frame.
std::string animatedPng(uint32_t frames)
{
    // Bit depth 8 with colour type 6 is RGBA; the 0 plays in actl mean endless looping.
    std::string png = "\x89PNG\r\n\x1a\n" + ihdr(1, 1, 8, 6) + actl(frames, 0);
    // Frame control and fdat chunks share one sequence, while idat has no number. Three frames
    // give fctl 0, idat, fctl 1, fdat 2, fctl 3, fdat 4.
    uint32_t sequence = 0;
    for(uint32_t i = 0; i < frames; ++i) {
        png += fctl(sequence++, 1, 1, 0, 0, 50, 1000, 0, 0);
        // Frame i has red i * 60, which fits a byte up to frame 4.
        const std::vector<std::string> rows = {rgba(uint8_t(i * 60), 0, 0, 255)};
        png += i == 0 ? idat(rows) : fdat(sequence++, rows);
    }
    return png + iend();
}

TEST_F(TextureManagerTest, NamesResolvingToOneFileShareOneSmoothTexture)
{
    write("images/a.png", solidPng(2, 2, 10));
    const TexturePtr absolute = g_textures.getTexture("/images/a.png");
    ASSERT_TRUE(absolute);
    EXPECT_TRUE(absolute->isSmooth());
    EXPECT_EQ(absolute->getSize(), Size(2, 2));
    EXPECT_EQ(g_textures.getTexture("images/a.png"), absolute);
    EXPECT_EQ(g_textures.getTexture("/images/a.png"), absolute);

    const TexturePtr withoutExtension = g_textures.getTexture("/images/a");
    ASSERT_TRUE(withoutExtension);
    EXPECT_EQ(g_textures.getTexture("images/a"), withoutExtension);

    std::istringstream data(solidPng(2, 2, 10));
    const TexturePtr loaded = g_textures.loadTexture(data);
    ASSERT_TRUE(loaded);
    // Smoothing is set by getTexture(), not by loading from a stream.
    EXPECT_FALSE(loaded->isSmooth());
    std::istringstream notPng("not a png at all");
    EXPECT_EQ(capturedLog([&] { EXPECT_FALSE(g_textures.loadTexture(notPng)); }), "");
}

TEST_F(TextureManagerTest, UnreadableFilesAreLoggedEveryTimeAndNotCached)
{
    for(int i = 0; i < 2; ++i) {
        const std::string log = capturedLog([] { EXPECT_FALSE(g_textures.getTexture("/images/missing")); });
        EXPECT_NE(log.find("ERROR: Unable to load texture '/images/missing': "), std::string::npos) << log;
    }
    const std::string log = capturedLog([] { g_textures.preload("/images/missing"); });
    EXPECT_NE(log.find("Unable to load texture '/images/missing'"), std::string::npos);

    // The same name now has a file behind it, which a remembered failure would hide.
    write("images/missing.png", solidPng(1, 1, 0));
    EXPECT_TRUE(g_textures.getTexture("/images/missing")) << "a failed load is tried again";
}

TEST_F(TextureManagerTest, AnimationsBecomeAnimatedTexturesWithoutDeadlock)
{
    TestClock clock;
    write("anim.png", animatedPng(3));
    write("still.png", animatedPng(1));
    const TexturePtr animation = g_textures.getTexture("/anim");
    ASSERT_TRUE(animation);
    ASSERT_TRUE(animation->isAnimatedTexture());
    // This refers to a list inside the animation, so the animation has to stay alive while it is
    // used.
    const auto& frames = static_cast<const AnimatedTexture&>(*animation).getFrames();
    ASSERT_EQ(frames.size(), 3u);
    for(const TexturePtr& frame : frames)
        EXPECT_TRUE(frame->isSmooth());
    // Nothing has called update() yet, so the frame still holds its image; frame 1 has red 1 * 60.
    EXPECT_EQ(frames[1]->getPendingImage()->getPixels()[0], 60);

    // An animated file with a single frame becomes a plain texture.
    const TexturePtr still = g_textures.getTexture("/still");
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->isAnimatedTexture());

    // Cleared from the cache, the animation lives on with its holder.
    g_textures.clearCache();
    EXPECT_EQ(frames.size(), 3u);
    // The old animation is still held here, so its address cannot be reused and a different
    // pointer means a new load.
    EXPECT_NE(g_textures.getTexture("/anim"), animation);
}

TEST_F(TextureManagerTest, ReloadGivesEveryHolderTheNewPicture)
{
    write("pic.png", solidPng(2, 2, 10));
    write("anim.png", animatedPng(2));
    const TexturePtr texture = g_textures.getTexture("/pic");
    const TexturePtr animation = g_textures.getTexture("/anim");
    ASSERT_TRUE(texture && animation);
    // Uploading first gives the texture a GL name, so the zero id after the reload shows that it
    // was dropped.
    texture->update();
    const uint32_t serial = texture->getSerial();

    // The new size and red value both differ from the first picture, so neither check can pass on
    // old data.
    write("pic.png", solidPng(4, 2, 99));
    g_textures.reload();
    EXPECT_EQ(g_textures.getTexture("/pic"), texture);
    EXPECT_GT(texture->getSerial(), serial);
    EXPECT_EQ(texture->getId(), 0u) << "uploaded anew at the next update";
    EXPECT_EQ(texture->getSize(), Size(4, 2));
    EXPECT_NEAR(drawTextureAndRead(texture, 4, 2)[0], 99, 2);
    EXPECT_EQ(static_cast<const AnimatedTexture&>(*animation).getFrames().size(), 2u);

    // A file gone since is skipped.
    std::filesystem::remove(m_root.path() / "data" / "pic.png");
    const std::string log = capturedLog([] { g_textures.reload(); });
    // The log shows the resolved file name, although the texture was asked for as /pic.
    EXPECT_NE(log.find("unable to load image '/pic.png'"), std::string::npos) << log;
}

TEST_F(TextureManagerTest, PicturesTooLargeForGlAreRefusedWithAnError)
{
    const int maximum = g_graphics.getMaxTextureSize();
    write("huge.png", solidPng(maximum + 1, 1, 0));
    // The Texture constructor ends the program on such a size, so the manager has to check the
    // size before making one.
    std::string log = capturedLog([] { EXPECT_FALSE(g_textures.getTexture("/huge")); });
    EXPECT_NE(log.find("ERROR: Tried to create texture with size " + std::to_string(maximum + 1) + "x1 while maximum texture size is"),
              std::string::npos)
        << log;

    // Here the height is over the limit, and the picture comes from a stream.
    std::istringstream data(solidPng(1, maximum + 1, 0));
    log = capturedLog([&] { EXPECT_FALSE(g_textures.loadTexture(data)); });
    EXPECT_NE(log.find("ERROR: Tried to create texture"), std::string::npos);

    write("edge.png", solidPng(maximum, 1, 0));
    EXPECT_TRUE(g_textures.getTexture("/edge"));
}

} // namespace
