/*
 * Checks how textures move between memory and GL, drawing them and reading the pixels back where
 * the result is visible. A texture made from an image holds it as pending until update() uploads
 * it and gives it a GL name, and replace() starts that cycle again. GL names are deleted only when
 * graphicsDispatcher is polled, so the tests poll before looking at deletions. Call recorders
 * count uploads and parameter changes. The animation tests move a test clock by hand and compare
 * the animation with its frames.
 */
#include "glfixture.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/stats.h>
#include <framework/graphics/animatedtexture.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/graphics.h>

#include "framework/core/testclock.h"

namespace {

using TextureTest = GlTest;

// The value goes into every byte, alpha included, so a 4-channel image of 0 is transparent black.
ImagePtr solidImage(const Size& size, int bpp, uint8_t value)
{
    const ImagePtr image(new Image(size, bpp));
    std::fill(image->getPixels().begin(), image->getPixels().end(), value);
    return image;
}

TEST_F(TextureTest, SerialsAreTakenInOrderAndAnewByReplace)
{
    // The counters run on across tests, so only the differences from here are compared.
    const uint32_t created = g_stats.createdTextures, destroyed = g_stats.destroyedTextures;
    {
        const TexturePtr first(new Texture(Size(4, 4)));
        const TexturePtr second(new Texture(solidImage(Size(2, 2), 4, 0)));
        EXPECT_EQ(second->getSerial(), first->getSerial() + 1);
        // With first at serial n and second at n + 1, the replaced first takes n + 2.
        first->replace(solidImage(Size(8, 2), 4, 0));
        EXPECT_EQ(first->getSerial(), second->getSerial() + 1);
        EXPECT_EQ(first->getSize(), Size(8, 2));
    }
    // Read after the inner scope has released both textures; replace() counts as neither a
    // creation nor a destruction.
    EXPECT_EQ(g_stats.createdTextures - created, 2u);
    EXPECT_EQ(g_stats.destroyedTextures - destroyed, 2u);
}

TEST_F(TextureTest, UploadsOnFirstUpdateAndDeletesOnTheNextGraphicsPoll)
{
    TexturePtr texture(new Texture(solidImage(Size(2, 2), 4, 200)));
    EXPECT_EQ(texture->getId(), 0u);
    EXPECT_TRUE(texture->getPendingImage());
    texture->update();
    const uint32_t first = texture->getId();
    EXPECT_NE(first, 0u);
    EXPECT_FALSE(texture->getPendingImage()) << "no pixel copy is kept after the upload";

    texture->replace(solidImage(Size(2, 2), 4, 10));
    // The old name is given up at once, though GL keeps the object until the poll.
    EXPECT_EQ(texture->getId(), 0u);
    texture->update();
    const uint32_t second = texture->getId();
    EXPECT_NE(second, 0u);
    EXPECT_EQ(drawTextureAndRead(texture, 2, 2)[0], 10) << "the new pixels are drawn";

    // Recording can start this late because the deletion queued by replace() has not run yet.
    DeletedTextures deleted;
    texture = nullptr;
    EXPECT_TRUE(deleted.names().empty()) << "nothing is deleted before the poll";
    graphicsDispatcher.poll();
    EXPECT_EQ(deleted.names(), (std::vector<uint32_t>{first, second})) << "replace's deletion, then the destructor's";
}

TEST_F(TextureTest, MaximumSizeIsAcceptedAtTheLimit)
{
    const int maximum = g_graphics.getMaxTextureSize();
    ASSERT_GE(maximum, 2048);
    // One row is enough to reach the limit and keeps the image small: 16384 x 1 at 4 bytes is 64
    // KiB.
    const TexturePtr texture(new Texture(solidImage(Size(maximum, 1), 4, 255)));
    texture->update();
    EXPECT_NE(texture->getId(), 0u);
}

TEST_F(TextureTest, SizeAboveTheMaximumEndsTheProgram)
{
    // This style runs the test again in a new process up to the exit under test, where a plain
    // fork would carry over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int maximum = g_graphics.getMaxTextureSize();
    const std::string message = "Tried to create texture with size " + std::to_string(maximum + 1) + "x1 while maximum texture size is " +
                                std::to_string(maximum) + "x" + std::to_string(maximum);
    // The logger prints to standard output; the death test reads standard error.
    const auto toStderr = [] { std::cout.rdbuf(std::cerr.rdbuf()); };
    // The comma operator redirects the output in the child before the constructor can end the
    // program.
    EXPECT_EXIT((toStderr(), Texture(Size(maximum + 1, 1))), ::testing::ExitedWithCode(255), message);
    EXPECT_EXIT((toStderr(), Texture(solidImage(Size(1, maximum + 1), 4, 0))), ::testing::ExitedWithCode(255), "");
    // This size is within the limit, so only the replace() below can cause the exit.
    const TexturePtr texture(new Texture(Size(4, 4)));
    EXPECT_EXIT((toStderr(), texture->replace(solidImage(Size(maximum + 1, 4), 4, 0))), ::testing::ExitedWithCode(255), "");
}

struct UploadCase
{
    int channels;
    int width;
    // True when a row's bytes, channels * width, are not a multiple of 4, GL's default unpack
    // alignment: 3 * 3 = 9 is unaligned, 3 * 4 = 12 is not.
    bool unaligned;
    GLenum format;
};

TEST_F(TextureTest, UnalignedRowsUploadWithAlignmentOneAndTheBackEndsInternalFormat)
{
    const UploadCase cases[] = {
        {1, 3, true, GL_LUMINANCE},
        {1, 4, false, GL_LUMINANCE},
        {2, 3, true, GL_LUMINANCE_ALPHA},
        {3, 4, false, GL_RGB},
        {3, 3, true, GL_RGB},
        {4, 3, false, GL_RGBA},
    };
    for(const UploadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, width " << c.width);
        // Made anew for each case so that the counts start at zero.
        GlCallRecorder<&GLFunctions::PixelStorei> pixelStore;
        GlCallRecorder<&GLFunctions::TexImage2D> upload;
        const TexturePtr texture(new Texture(solidImage(Size(c.width, 2), c.channels, 128)));
        texture->update();
        ASSERT_EQ(upload.count(), 1u);
        const auto& call = upload.calls()[0];
        // Tuple positions follow glTexImage2D's parameters: 2 is the internal format, 6 the pixel
        // format.
        EXPECT_EQ(std::get<6>(call), c.format);
        EXPECT_EQ(GLenum(std::get<2>(call)), g_graphics.isOpenGLES() ? c.format : GLenum(GL_RGBA));
        // An unaligned upload sets the alignment to 1 and then back to 4. The setting belongs to
        // the context, so leaving it at 1 would carry over into later uploads.
        EXPECT_EQ(pixelStore.count(), c.unaligned ? 2u : 0u);
        GLint alignment = 0;
        g_gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);
    }

    // Rows of 3 bytes read back as given: 3 x 2 luminance texels.
    const uint8_t rows[] = {10, 20, 30, 40, 50, 60};
    // With alignment 4 the second row would be read from byte 4 and start at 50 instead of 40.
    const TexturePtr texture(new Texture(ImagePtr(new Image(Size(3, 2), 1, rows))));
    const std::vector<uint8_t> pixels = drawTextureAndRead(texture, 3, 2);
    for(int i = 0; i < 6; ++i) {
        // The pixels read back have four bytes each, so texel i has its red at i * 4 and its alpha
        // at i * 4 + 3. Luminance has no alpha of its own and reads as opaque.
        EXPECT_NEAR(pixels[size_t(i) * 4], rows[i], 2) << "texel " << i;
        EXPECT_EQ(pixels[size_t(i) * 4 + 3], 255);
    }
}

TEST_F(TextureTest, OptionChangesReapplyParametersWithoutUploading)
{
    const TexturePtr texture(new Texture(solidImage(Size(4, 4), 4, 0)));
    texture->update();
    GlCallRecorder<&GLFunctions::TexParameteri> parameters;
    GlCallRecorder<&GLFunctions::TexImage2D> uploads;

    texture->setSmooth(false);
    texture->setRepeat(false);
    texture->update();
    EXPECT_EQ(parameters.count(), 0u) << "unchanged values leave the texture clean";

    texture->setSmooth(true);
    texture->setRepeat(true);
    texture->update();
    // The two wrap settings come before the two filters, hence calls 0 and 2 below; position 2 in
    // each is the value set.
    ASSERT_EQ(parameters.count(), 4u);
    EXPECT_EQ(uploads.count(), 0u);
    EXPECT_EQ(std::get<2>(parameters.calls()[0]), GL_REPEAT);
    EXPECT_EQ(std::get<2>(parameters.calls()[2]), GL_LINEAR);

    texture->buildHardwareMipmaps();
    texture->update();
    EXPECT_EQ(uploads.count(), 0u) << "mipmaps wait for the next upload";
    texture->replace(solidImage(Size(4, 2), 4, 0));
    texture->update();
    // Each level halves both sides, never below 1, and needs its own upload.
    EXPECT_EQ(uploads.count(), 3u) << "4x2, 2x1 and 1x1";
}

TEST_F(TextureTest, UpsideDownMatrixFlipsRows)
{
    const TexturePtr texture(new Texture(Size(32, 64), false, true));
    texture->update();
    const Matrix3& m = texture->getMatrix();
    // Column-major on (x, y, 1): v = m[1] * x + m[4] * y + m[7].
    const auto v = [&](float y) { return m.data()[4] * y + m.data()[7]; };
    // Here m[4] is -1/64 and m[7] is 1, so row 0 maps to 1 and row 64 to -1 + 1 = 0.
    EXPECT_FLOAT_EQ(v(0), 1.0f);
    EXPECT_FLOAT_EQ(v(64), 0.0f);
    EXPECT_FLOAT_EQ(m.data()[0] * 32, 1.0f);
}

TEST_F(TextureTest, AnimationAdvancesAtMostOneFramePerUpdate)
{
    TestClock clock;
    std::vector<ImagePtr> images = {solidImage(Size(2, 2), 4, 0), solidImage(Size(2, 2), 4, 100), solidImage(Size(2, 2), 4, 200)};
    std::vector<int> delays = {100, 0, 100};
    const stdext::shared_object_ptr<AnimatedTexture> animation(new AnimatedTexture(Size(2, 2), images, delays));
    // The constructor takes the images out of the caller's vector.
    EXPECT_TRUE(images.empty());
    // The animation reports its current frame's serial, and has none before the first update.
    EXPECT_EQ(animation->getSerial(), 0u);

    animation->update();
    EXPECT_EQ(animation->getCurrentFrame(), 0u);
    EXPECT_EQ(animation->getSerial(), animation->getFrames()[0]->getSerial());
    EXPECT_EQ(animation->getId(), animation->getFrames()[0]->getId());

    // One millisecond short of the first frame's delay of 100.
    clock.advanceMillis(99);
    animation->update();
    EXPECT_EQ(animation->getCurrentFrame(), 0u);
    clock.advanceMillis(10000);
    animation->update();
    EXPECT_EQ(animation->getCurrentFrame(), 1u) << "one frame after a long pause";
    animation->update();
    EXPECT_EQ(animation->getCurrentFrame(), 2u) << "a zero delay advances on every update";
    // The clock has not moved since frame 2 appeared, and that frame lasts 100 ms.
    animation->update();
    EXPECT_EQ(animation->getCurrentFrame(), 2u);
    EXPECT_NEAR(drawTextureAndRead(animation, 2, 2)[0], 200, 2);

    const uint32_t serial = animation->getSerial();
    // Replacing the picture of an animation has no effect on its serial.
    animation->replace(solidImage(Size(2, 2), 4, 0));
    EXPECT_EQ(animation->getSerial(), serial);

    animation->setSmooth(true);
    for(const TexturePtr& frame : animation->getFrames())
        EXPECT_TRUE(frame->isSmooth());
}

TEST_F(TextureTest, AnAnimationDeletesOnlyItsFramesGlObjects)
{
    TestClock clock;
    std::vector<ImagePtr> images = {solidImage(Size(2, 2), 4, 0), solidImage(Size(2, 2), 4, 1)};
    std::vector<int> delays = {0, 0};
    stdext::shared_object_ptr<AnimatedTexture> animation(new AnimatedTexture(Size(2, 2), images, delays));
    // Two updates are needed because each uploads only the frame it shows; the zero delays let the
    // second one move on to frame 1.
    animation->update();
    animation->update();
    const std::vector<uint32_t> frames = {animation->getFrames()[0]->getId(), animation->getFrames()[1]->getId()};
    DeletedTextures deleted;
    animation = nullptr;
    graphicsDispatcher.poll();
    // The animation reports its current frame's name as its own id, so deleting that id too would
    // delete frame 1's name twice.
    EXPECT_EQ(deleted.names(), frames) << "each frame's name once";
}

} // namespace
