/*
 * Checks what the draw queue stores and how long it lives. Calls to add shapes append items in
 * drawing order, conditions refer to ranges of those items by index, and scaling rewrites the
 * rectangles of textured items already queued. The queue places its own items in memory blocks
 * that it reuses, while items made elsewhere can be pushed into the same list, so the last tests
 * count live objects and texture references to show that both kinds end properly.
 */
#include <framework/graphics/drawqueue.h>

#include <gtest/gtest.h>

namespace {

// Both corners belong to the rectangle: x 10 to 19 is 10 pixels wide.
Rect corners(int x1, int y1, int x2, int y2)
{
    Rect r;
    r.setCoords(x1, y1, x2, y2);
    return r;
}

// The rectangles behind each six-vertex group of an array.
std::vector<Rect> rectsOf(const VertexArray& array)
{
    std::vector<Rect> out;
    const float* v = array.vertices();
    // Vertices lie one past the last pixel, so 1 is taken off the right and bottom to get back to
    // inclusive corners.
    for(uint32_t i = 0; i + 12 <= array.floatCount(); i += 12)
        out.push_back(corners(int(v[i]), int(v[i + 1]), int(v[i + 10]) - 1, int(v[i + 11]) - 1));
    return out;
}

// Stands in for a creature's outfit: the centred item is the one that scaling without fitting is
// aligned to.
struct CenteredOutfit : DrawQueueItemTexturedRect
{
    using DrawQueueItemTexturedRect::DrawQueueItemTexturedRect;
    bool isCentered() const override { return true; }
};

TexturePtr someTexture() { return TexturePtr(new Texture(Size(32, 32))); }

// The cast is unchecked, so the index must be that of a textured rectangle.
const Rect& destOf(const DrawQueue& queue, size_t i)
{
    return static_cast<const DrawQueueItemTexturedRect&>(*queue.items[i]).dest;
}

TEST(DrawQueue, BoundingRectIsFourBarsThatMeetWithoutOverlap)
{
    DrawQueue queue;
    // Each bar leaves one corner to its neighbour. The bars cover 16 + 12 + 16 + 12 = 56 pixels,
    // which is the 80 of the whole less the 6 x 4 inside, so no pixel is painted twice and a
    // translucent border keeps an even colour.
    queue.addBoundingRect(corners(10, 20, 19, 27), 2, Color::green);
    ASSERT_EQ(queue.size(), 1u);
    const auto& item = dynamic_cast<const DrawQueueItemFillCoords&>(*queue.items[0]);
    EXPECT_EQ(item.color, Color::green);
    EXPECT_EQ(rectsOf(*item.coords.vertices()),
              (std::vector<Rect>{corners(10, 20, 17, 21), corners(18, 20, 19, 25), corners(12, 26, 19, 27), corners(10, 22, 11, 27)}));

    queue.addBoundingRect(corners(10, 20, 19, 27), 0, Color::green);
    queue.addBoundingRect(Rect(), 2, Color::green);
    EXPECT_EQ(queue.size(), 1u);
}

TEST(DrawQueue, FilledTriangleIsOneFillOfItsCornersInOrder)
{
    DrawQueue queue;
    queue.addFilledTriangle(Point(5, 1), Point(9, 7), Point(-2, 3), Color::red);
    ASSERT_EQ(queue.size(), 1u);
    const auto& item = dynamic_cast<const DrawQueueItemFillCoords&>(*queue.items[0]);
    EXPECT_EQ(item.color, Color::red);
    const VertexArray& vertices = *item.coords.vertices();
    ASSERT_EQ(vertices.floatCount(), 6u);
    EXPECT_EQ(std::vector<float>(vertices.vertices(), vertices.vertices() + 6), (std::vector<float>{5, 1, 9, 7, -2, 3}));

    // Any two corners alike: nothing at all.
    queue.addFilledTriangle(Point(1, 1), Point(1, 1), Point(4, 0));
    queue.addFilledTriangle(Point(1, 1), Point(4, 0), Point(4, 0));
    // The three calls cover each pair of corners: first and second, second and third, first and
    // third.
    queue.addFilledTriangle(Point(4, 0), Point(1, 1), Point(4, 0));
    EXPECT_EQ(queue.size(), 1u);
}

TEST(DrawQueue, ConditionsCoverTheItemsQueuedSinceTheirStart)
{
    DrawQueue queue;
    // Nothing has been queued since index 0, so these conditions would cover no item and are not
    // kept.
    queue.addClip(0, Rect(0, 0, 5, 5));
    queue.setMark(0, Color::red);
    EXPECT_TRUE(queue.conditions.empty());

    queue.addFilledRect(Rect(0, 0, 1, 1));
    // A line without points and one with a negative width add nothing, which leaves the filled
    // rectangle at index 0 and the blue line at 1.
    queue.addLine({}, 1);
    queue.addLine({Point(0, 0), Point(3, 4)}, -1);
    queue.addLine({Point(0, 0), Point(3, 4)}, 2, Color::blue);
    queue.addClip(0, Rect(1, 2, 3, 4));
    queue.setMark(1, Color::yellow);
    ASSERT_EQ(queue.size(), 2u);
    ASSERT_EQ(queue.conditions.size(), 2u);
    const auto& clip = dynamic_cast<const DrawQueueConditionClip&>(*queue.conditions[0]);
    EXPECT_EQ(clip.startIndex, 0u);
    // The end is one past the last item covered: the clip holds for items 0 and 1, and the mark
    // starting at 1 for the line alone.
    EXPECT_EQ(clip.endIndex, 2u);
    EXPECT_EQ(clip.rect, Rect(1, 2, 3, 4));
    EXPECT_FALSE(clip.saved.isValid());
    const auto& mark = dynamic_cast<const DrawQueueConditionMark&>(*queue.conditions[1]);
    EXPECT_EQ(mark.startIndex, 1u);
    EXPECT_EQ(mark.color, Color::yellow);
}

TEST(DrawQueue, QueuedCoordinatesStayWhileTheOwnerKeepsEditing)
{
    DrawQueue queue;
    DrawCoords coords;
    coords.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 4, 4));
    queue.addTextureCoords(coords, someTexture(), Color::white, "elipsify");
    // The queued item shares the arrays until this point; clearing must give the owner new ones
    // instead of changing what will be drawn.
    coords.clear();
    coords.addRect(Rect(9, 9, 1, 1), Rect(0, 0, 1, 1));
    const auto& item = dynamic_cast<const DrawQueueItemTextureCoords&>(*queue.items[0]);
    EXPECT_EQ(rectsOf(*item.coords.vertices()), std::vector<Rect>{Rect(0, 0, 4, 4)});
    EXPECT_EQ(item.shader, "elipsify");
}

TEST(DrawQueue, ScaleToFitTheBoundsOfTheTexturedRects)
{
    DrawQueue queue;
    const TexturePtr texture = someTexture();
    queue.addTexturedRect(Rect(500, 500, 8, 8), texture, Rect(0, 0, 8, 8));
    queue.addTexturedRect(Rect(0, 0, 32, 32), texture, Rect(0, 0, 32, 32));
    queue.addFilledRect(Rect(-50, -50, 300, 300));
    queue.addTexturedRect(Rect(32, 0, 32, 32), texture, Rect(0, 0, 32, 32));
    // Starts at item 1 and skips the filled rectangle, both for the bounds and for the scaling.
    // The bounds run from 0 to 63 and 0 to 31, so the factors are 126 / 63 = 2 and 62 / 31 = 2,
    // and x 32 becomes 100 + 64 = 164.
    queue.scaleItemsToRect(Rect(100, 200, 126, 62), 1, true);
    EXPECT_EQ(destOf(queue, 0), Rect(500, 500, 8, 8));
    EXPECT_EQ(destOf(queue, 1), corners(100, 200, 163, 263));
    EXPECT_EQ(dynamic_cast<const DrawQueueItemFilledRect&>(*queue.items[2]).dest, Rect(-50, -50, 300, 300));
    EXPECT_EQ(destOf(queue, 3), corners(164, 200, 227, 263));

    // Bounds without extent leave everything as it is.
    DrawQueue flat;
    // One pixel wide, so left and right are the same and the extent to divide by is 0.
    flat.addTexturedRect(corners(0, 0, 0, 40), texture, Rect(0, 0, 1, 41));
    flat.scaleItemsToRect(Rect(0, 0, 100, 100), 0, true);
    EXPECT_EQ(destOf(flat, 0), corners(0, 0, 0, 40));
}

TEST(DrawQueue, ScaleAroundTheOutfitCentreIntoTwoByTwoSprites)
{
    DrawQueue::setSpriteSizeSource([] { return 32; });
    DrawQueue queue;
    const TexturePtr texture = someTexture();
    queue.items.push_back(std::make_unique<CenteredOutfit>(corners(8, 8, 39, 39), texture, Rect(0, 0, 32, 32), Color::white));
    queue.addTexturedRect(corners(100, 100, 131, 131), texture, Rect(0, 0, 32, 32));
    // The sprite area is 2 * 32 = 64, which makes the factor 128 / 64 = 2. The left edge becomes
    // (8 - 23 + 32) * 2 = 34, and the second item moves by the same rule: (100 - 23 + 32) * 2 =
    // 218.
    queue.scaleItemsToRect(Rect(0, 0, 128, 128), 0, false);
    // Centre (23, 23) moves to the middle of the 2 x 2 sprite area, scaled by 2.
    EXPECT_EQ(destOf(queue, 0), corners(34, 34, 97, 97));
    EXPECT_EQ(destOf(queue, 1), corners(218, 218, 281, 281));

    DrawQueue::setSpriteSizeSource([] { return 64; });
    DrawQueue hd;
    hd.items.push_back(std::make_unique<CenteredOutfit>(corners(0, 0, 63, 63), texture, Rect(0, 0, 64, 64), Color::white));
    // With 64 pixel sprites the area is 128 and the factor 0.5: 10 + (0 - 31 + 64) * 0.5 = 26.5,
    // and the fraction is dropped.
    hd.scaleItemsToRect(Rect(10, 10, 64, 64), 0, false);
    EXPECT_EQ(destOf(hd, 0), corners(26, 26, 57, 57));
    // The source is shared by all queues, so it is set back for whatever runs next.
    DrawQueue::setSpriteSizeSource([] { return 32; });
}

} // namespace

TEST(DrawQueue, AFrameBufferStartThatNeverRanCallsItsCallbackOnce)
{
    // Declared outside the block because the callback still writes to it while the queue is being
    // destroyed.
    int callbacks = 0;
    {
        DrawQueue queue;
        queue.items.push_back(std::make_unique<DrawQueueItemFrameBufferStart>(nullptr, [&] { ++callbacks; }));
    }
    EXPECT_EQ(callbacks, 1);
}

// Counts its live instances; padded so that a few hundred fill more than one block of the queue's memory.
struct CountedItem : DrawQueueItem
{
    explicit CountedItem(int& live) : DrawQueueItem(nullptr, Color::white), live(live) { ++live; }
    ~CountedItem() override { --live; }
    int& live;
    char padding[200] = {};
};

TEST(DrawQueue, ItemsInItsOwnMemoryAndPushedOnesEndWithTheQueue)
{
    int live = 0;
    {
        DrawQueue queue;
        const int count = int(3 * DrawQueueArena::BlockBytes / sizeof(CountedItem));
        std::vector<CountedItem*> placed;
        for(int i = 0; i < count; ++i) {
            placed.push_back(queue.emplace<CountedItem>(live));
            // Alternates with the placed items, so ending the list has to tell the two kinds
            // apart: heap-made ones are freed one by one, placed ones just destroyed.
            queue.items.push_back(std::make_unique<CountedItem>(live)); // heap-made, deleted
        }
        EXPECT_EQ(live, 2 * count);
        // Even entries are the placed items. Equal addresses show that later blocks did not move
        // the earlier objects.
        for(int i = 0; i < count; ++i)
            EXPECT_EQ(queue.items[size_t(2 * i)].get(), placed[size_t(i)]);

        // Cleared, the memory is reused from its start.
        queue.items.clear();
        EXPECT_EQ(live, 0);
        // Just the old address is compared; the object that was there has already ended.
        EXPECT_EQ(queue.emplace<CountedItem>(live), placed.front());
        queue.addFilledRect(corners(0, 0, 3, 3), Color::red);
        EXPECT_EQ(live, 1);
        EXPECT_EQ(queue.items[1]->color, Color::red);
    }
    EXPECT_EQ(live, 0);
}

// A textured rect that owns more than its texture.
struct CountedRect : DrawQueueItemTexturedRect
{
    // Derives from a kind that the queue makes itself. Were it ended as a plain textured
    // rectangle, its own destructor would not run and live would stay at 1.
    CountedRect(int& live, const TexturePtr& texture)
        : DrawQueueItemTexturedRect(Rect(0, 0, 4, 4), texture, Rect(0, 0, 4, 4), Color::white), live(live)
    {
        ++live;
    }
    ~CountedRect() override { --live; }
    int& live;
};

TEST(DrawQueue, QueuedItemsGiveBackTheirTexturesAndDerivedKindsAreFullyEnded)
{
    const TexturePtr texture = someTexture();
    int live = 0;
    auto fill = [&](DrawQueue& queue) {
        queue.addTexturedRect(Rect(0, 0, 4, 4), texture, Rect(0, 0, 4, 4));
        queue.addFilledRect(Rect(0, 0, 4, 4));
        queue.emplace<CountedRect>(live, texture);
        queue.emplace<CenteredOutfit>(Rect(0, 0, 4, 4), texture, Rect(0, 0, 4, 4), Color::white);
        // One reference is the local variable, and the three textured items hold one each; the
        // filled rectangle has none.
        EXPECT_EQ(texture->ref_count(), 4);
        EXPECT_EQ(live, 1);
    };
    {
        DrawQueue queue;
        fill(queue);
        // Clearing must run the destructors even though the memory is kept, or the textures would
        // stay referenced.
        queue.items.clear();
        EXPECT_EQ(texture->ref_count(), 1);
        EXPECT_EQ(live, 0);
        fill(queue); // in the reused memory, ended with the queue
    }
    EXPECT_EQ(texture->ref_count(), 1);
    EXPECT_EQ(live, 0);
}
