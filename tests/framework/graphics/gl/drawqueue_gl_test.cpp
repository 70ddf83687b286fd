/*
 * Records items and conditions in a DrawQueue, draws them into a 64 x 64 target and reads single
 * pixels back to see what was painted. A clip names the first item it covers and reaches to the
 * last one recorded so far, so the order of the add calls is part of each test. The probes are
 * chosen so that a wrong order, range or clip changes the colour read. Some tests also check that
 * drawing gives back the painter's state and empties the global batch.
 */
#include "painterfixture.h"

#include <framework/graphics/drawbatch.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/textureatlas.h>

#include <numbers>

namespace {

const Rgba none{0, 0, 0, 0};
const Rgba white{255, 255, 255, 255};
const Rgba red{255, 0, 0, 255};
const Rgba green{0, 255, 0, 255};

class DrawQueueTest : public PainterTest
{
protected:
    void SetUp() override
    {
        PainterTest::SetUp();
        // The atlas is global. Emptying it makes the copies into it, and so the draw counts,
        // independent of the tests that ran before.
        g_atlas.reset();
        bindTarget(64, 64);
        // Comes last, so that draws made during set-up are not counted.
        painter().resetDrawCounters();
    }
    DrawQueue queue;
};

TEST_F(DrawQueueTest, SmallPicturesFromSeveralTexturesDrawInOneBatch)
{
    const TexturePtr a = solidTexture(8, 8, {255, 0, 0, 255}), b = solidTexture(4, 4, {0, 255, 0, 255});
    // Even places are red and odd ones green, so the texture changes with each picture. Without
    // the atlas that would break the batch seven times.
    for(int i = 0; i < 8; ++i)
        queue.addTexturedRect(corners(i * 8, 0, i * 8 + 7, 7), i % 2 ? b : a, corners(0, 0, 7, 7));
    queue.addFilledRect(corners(0, 10, 9, 19), Color::blue);
    queue.draw();

    // The 4 x 4 picture is cut from its atlas block, whose rest is transparent.
    EXPECT_TRUE(near(pixel(2, 2), red));
    EXPECT_TRUE(near(pixel(10, 2), green));
    EXPECT_TRUE(near(pixel(14, 6), none));
    EXPECT_TRUE(near(pixel(5, 15), {0, 0, 255, 255}));
    EXPECT_EQ(painter().getDrawCalls(), 3u) << "two pictures into the atlas, one batch";
    // The batch is shared by all queues, so nothing may be left in it for the next one.
    EXPECT_FALSE(g_drawBatch.atlasBound);
    EXPECT_EQ(g_drawBatch.count, 0);
}

// A picture's place in the atlas is remembered with the texture; an atlas
// reset or new pixels must send it to the atlas again.
TEST_F(DrawQueueTest, APictureDrawsItsPixelsAfterAnAtlasResetAndAfterNewPixels)
{
    const TexturePtr picture = solidTexture(8, 8, red), other = solidTexture(8, 8, green);
    // The target is not cleared between calls. The pictures are opaque and cover the same place,
    // so the pixel shows the latest draw.
    const auto drawAlone = [&](const TexturePtr& texture) {
        DrawQueue frame;
        frame.addTexturedRect(corners(0, 0, 7, 7), texture, corners(0, 0, 7, 7));
        frame.draw();
        return pixel(3, 3);
    };
    EXPECT_TRUE(near(drawAlone(picture), red));
    // The second draw uses the place remembered by the first.
    EXPECT_TRUE(near(drawAlone(picture), red));

    // The other picture is drawn first after the reset, so that a place remembered from before it
    // would show green instead of red.
    g_atlas.reset();
    EXPECT_TRUE(near(drawAlone(other), green)) << "takes the place the picture had";
    EXPECT_TRUE(near(drawAlone(picture), red));

    ImagePtr blue(new Image(Size(8, 8)));
    // Steps through RGBA pixels and sets blue and alpha.
    for(size_t i = 0; i < blue->getPixels().size(); i += 4)
        blue->getPixels()[i + 2] = blue->getPixels()[i + 3] = 255;
    picture->replace(blue);
    EXPECT_TRUE(near(drawAlone(picture), {0, 0, 255, 255}));
}

TEST_F(DrawQueueTest, StretchedPicturesDrawDirectlyInTheirPlace)
{
    const TexturePtr small = solidTexture(2, 2, {255, 0, 0, 255}), cover = solidTexture(1, 1, {0, 255, 0, 255});
    // The three overlap so that their order shows: (1, 1) lies under the green cover, (6, 6) lies
    // in all three and takes the last one's red, and (12, 2) lies in the first alone.
    queue.addTexturedRect(corners(0, 0, 15, 15), small, corners(0, 0, 1, 1));
    queue.addTexturedRect(corners(0, 0, 7, 7), cover, corners(0, 0, 0, 0));
    queue.addTexturedRect(corners(4, 4, 19, 19), small, corners(0, 0, 1, 1));
    queue.draw();

    EXPECT_TRUE(near(pixel(1, 1), green));
    EXPECT_TRUE(near(pixel(6, 6), red));
    EXPECT_TRUE(near(pixel(12, 2), red));
}

TEST_F(DrawQueueTest, OversizedFillsAreNotDrawn)
{
    DrawCoords fill;
    // 65536 / 6 + 1 is 10923 rectangles, which at six vertices each make 65538. One rectangle
    // fewer gives 65532 and stays below 65536. The whole fill is dropped, not just its end.
    for(int i = 0; i < 65536 / 6 + 1; ++i)
        fill.addRect(corners(0, 0, 63, 63));
    queue.addFillCoords(fill, Color::red);
    queue.draw();
    EXPECT_TRUE(near(pixel(5, 5), none));
    EXPECT_EQ(painter().getDrawCalls(), 0u);
}

TEST_F(DrawQueueTest, ClipRotationAndMarkConditions)
{
    const TexturePtr picture = solidTexture(10, 2, {255, 255, 255, 255});
    queue.addFilledRect(corners(0, 0, 63, 63), Color::white);
    queue.addClip(0, corners(0, 0, 31, 63));
    // A rotated bar, as widget drawing records it.
    queue.addTexturedRect(corners(40, 10, 49, 11), picture, corners(0, 0, 9, 1));
    // Covers items from 1 up to but not including 2, so the bar alone turns. A quarter turn about
    // (40, 10) takes its columns 40 to 49 and rows 10 to 11 to columns 38 to 39 and rows 10 to 19,
    // hence the probes at (39, 15) and (45, 10).
    queue.conditions.push_back(std::make_unique<DrawQueueConditionRotation>(1, 2, Point(40, 10), std::numbers::pi_v<float> / 2));
    // A marked picture is painted over in the mark colour where it is opaque.
    queue.addTexturedRect(corners(50, 40, 59, 41), picture, corners(0, 0, 9, 1));
    // Starts at item 2, the second picture, so the rotated bar before it stays white.
    queue.setMark(2, Color::red);
    queue.draw();

    EXPECT_TRUE(near(pixel(31, 50), white));
    EXPECT_TRUE(near(pixel(32, 50), none));
    EXPECT_TRUE(near(pixel(39, 15), white));
    EXPECT_TRUE(near(pixel(45, 10), none));
    EXPECT_TRUE(near(pixel(55, 40), red));
    EXPECT_TRUE(near(pixel(55, 42), none));
    // The clip and the rotation must end with the draw, or they would affect whatever is painted
    // next.
    EXPECT_EQ(painter().getClipRect(), Rect());
    EXPECT_EQ(painter().getTransformMatrix(), Matrix3());
}

TEST_F(DrawQueueTest, PartsSplitAtTheMark)
{
    queue.addFilledRect(corners(0, 0, 9, 9), Color::red);
    queue.addFilledRect(corners(20, 0, 29, 9), Color::green);
    // The mark is an item index: part 1 draws the items before it, part 2 those from it on.
    queue.mark = 1;
    queue.draw(1);
    EXPECT_TRUE(near(pixel(5, 5), red));
    EXPECT_TRUE(near(pixel(25, 5), none));
    queue.draw(2);
    EXPECT_TRUE(near(pixel(25, 5), green));

    // Without a mark everything belongs to part 2, and part 1 draws nothing.
    DrawQueue unmarked;
    unmarked.addFilledRect(corners(40, 0, 49, 9), Color::red);
    unmarked.draw(1);
    EXPECT_TRUE(near(pixel(45, 5), none));
    unmarked.draw(2);
    EXPECT_TRUE(near(pixel(45, 5), red));
}

// The map splits the foreground: the clip of a sibling drawn before it has
// ended by the mark and must not clip what part 2 draws, even when an
// ancestor's clip that spans both parts sorts before it.
TEST_F(DrawQueueTest, ConditionsOverBeforeThePartDoNotStartInIt)
{
    queue.addFilledRect(corners(0, 0, 1, 1), Color::red);
    queue.addFilledRect(corners(0, 0, 3, 3), Color::red);
    // Covers item 1 alone, as the green fill is not recorded yet. The wide clip is added after
    // that fill and covers items 0 to 2, so it is still in force in part 2 and cuts at column 48.
    queue.addClip(1, corners(0, 0, 3, 3));
    queue.mark = 2;
    queue.addFilledRect(corners(0, 0, 63, 63), Color::green);
    queue.addClip(0, corners(0, 0, 47, 63));
    queue.draw(2);

    EXPECT_TRUE(near(pixel(10, 10), green));
    EXPECT_TRUE(near(pixel(50, 10), none));
}

// A clipping child whose first item is its clipping parent's first too.
TEST_F(DrawQueueTest, InnerConditionsWithTheSameStartStayInForce)
{
    queue.addFilledRect(corners(0, 0, 63, 63), Color::red);
    // Recorded before the green fill, so it ends after item 0, while the clip added below covers
    // both items. The red fill must obey the narrower one, and the green fill is cut only at
    // column 32.
    queue.addClip(0, corners(0, 0, 9, 9));
    queue.addFilledRect(corners(0, 20, 63, 29), Color::green);
    queue.addClip(0, corners(0, 0, 31, 63));
    queue.draw();

    EXPECT_TRUE(near(pixel(5, 5), red));
    EXPECT_TRUE(near(pixel(20, 5), none));
    EXPECT_TRUE(near(pixel(20, 25), green));
    EXPECT_TRUE(near(pixel(40, 25), none));
}

TEST_F(DrawQueueTest, ScalingDrawsSmallerAndRestoresTheProjection)
{
    // At half scale the 64 x 64 fill covers 32 x 32 pixels, so (30, 30) is inside and (33, 33)
    // outside.
    queue.scaling = 0.5f;
    queue.addFilledRect(corners(0, 0, 63, 63), Color::red);
    queue.draw();

    EXPECT_TRUE(near(pixel(30, 30), red));
    EXPECT_TRUE(near(pixel(33, 33), none));
    EXPECT_EQ(painter().getResolution(), Size(64, 64));
    EXPECT_EQ(painter().getProjectionMatrix(), Painter::projectionFor(Size(64, 64)));
}

TEST_F(DrawQueueTest, FrameBufferItemsDrawIntoAndFromAFrameBuffer)
{
    const FrameBufferPtr minimap = FrameBuffer::create();
    int callbacks = 0;
    // The buffer needs its size before the start item draws into it. Green fills the left four of
    // its eight columns, and drawing at double size brings those to columns 0 to 7 of the target.
    queue.items.push_back(std::make_unique<DrawQueueItemFrameBufferResize>(Size(8, 8), minimap));
    queue.items.push_back(std::make_unique<DrawQueueItemFrameBufferStart>(minimap, [&] { ++callbacks; }));
    queue.addFilledRect(corners(0, 0, 3, 7), Color::green);
    queue.items.push_back(std::make_unique<DrawQueueItemFrameBufferStop>(minimap));
    queue.items.push_back(std::make_unique<DrawQueueItemFrameBufferDraw>(corners(0, 0, 15, 15), corners(0, 0, 7, 7), minimap, ""));
    queue.draw();

    EXPECT_TRUE(near(pixel(3, 3), green));
    EXPECT_TRUE(near(pixel(12, 3), {0, 0, 0, 255})) << "the start item clears to opaque black";
    // Destroys the items while the counter they refer to is still alive, so the check covers both
    // drawing and destruction.
    queue.items.clear();
    EXPECT_EQ(callbacks, 0) << "it ran";
}

} // namespace
