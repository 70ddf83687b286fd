/*
 * Checks the vertex data behind drawing: arrays of x, y pairs, paired position and texture
 * coordinates that copies share until one side changes, and the batch that gathers positions,
 * texture coordinates and colours. Rectangles become two triangles of six vertices, or a
 * four-vertex strip for a quad. The expected numbers are written out in full, as the order of the
 * vertices matters as much as their values. The last test uses the global batch and must leave it
 * empty.
 */
#include <framework/graphics/drawbatch.h>
#include <framework/graphics/drawcoords.h>
#include <framework/graphics/drawqueueitem.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<float> floats(const VertexArray& array)
{
    return std::vector<float>(array.vertices(), array.vertices() + array.floatCount());
}

// The corner pairs (top-left, bottom-right) of each six-vertex tile.
std::vector<std::vector<float>> tiles(const VertexArray& array)
{
    std::vector<std::vector<float>> out;
    const float* v = array.vertices();
    // The first vertex is the top left corner and the sixth, at floats 10 and 11, the bottom
    // right. The bound leaves out an incomplete tile at the end.
    for(uint32_t i = 0; i + 12 <= array.floatCount(); i += 12)
        out.push_back({v[i], v[i + 1], v[i + 10], v[i + 11]});
    return out;
}

TEST(VertexArray, RectIsTwoTrianglesOverTheInclusiveArea)
{
    VertexArray array;
    // Width 3 from x 10 covers pixels 10 to 12, and the edge lies at 13, one past the last pixel.
    array.addRect(Rect(10, 20, 3, 2));
    EXPECT_EQ(floats(array), (std::vector<float>{10, 20, 13, 20, 10, 22, 10, 22, 13, 20, 13, 22}));
    EXPECT_EQ(array.vertexCount(), 6);
}

TEST(VertexArray, QuadIsATriangleStripOverTheSameArea)
{
    DrawCoords coords;
    // Four vertices suffice in a strip, in the order top left, top right, bottom left, bottom
    // right; another order would make the two triangles cross.
    coords.addQuad(Rect(10, 20, 3, 2), Rect(0, 0, 1, 1));
    EXPECT_EQ(floats(*coords.vertices()), (std::vector<float>{10, 20, 13, 20, 10, 22, 13, 22}));
    EXPECT_EQ(floats(*coords.texCoords()), (std::vector<float>{0, 0, 1, 0, 0, 1, 1, 1}));
}

TEST(VertexArray, GrowsFourfoldAndCopiesWithRoomToSpare)
{
    VertexArray array;
    EXPECT_EQ(array.capacity(), 64u);
    // Capacity counts floats: 32 vertices fill the first 64, and the 33rd makes the array grow to
    // 256. The copy gets twice the 66 floats in use, not the capacity of its source.
    for(int i = 0; i < 33; ++i)
        array.addVertex(float(i), float(-i));
    EXPECT_EQ(array.capacity(), 256u);
    const VertexArray copy(array);
    EXPECT_EQ(copy.capacity(), 132u);
    EXPECT_EQ(floats(copy), floats(array));
    EXPECT_EQ(VertexArray(VertexArray()).capacity(), 64u);
}

TEST(DrawCoords, ImageRectsTileTheSourceAtItsOwnSize)
{
    struct Case
    {
        Rect dest, src;
        std::vector<std::vector<float>> vertexTiles, texTiles;
    };
    const Case cases[] = {
        // Twice the source both ways: four tiles.
        {Rect(100, 50, 8, 6), Rect(4, 2, 4, 3),
         {{100, 50, 104, 53}, {104, 50, 108, 53}, {100, 53, 104, 56}, {104, 53, 108, 56}},
         {{4, 2, 8, 5}, {4, 2, 8, 5}, {4, 2, 8, 5}, {4, 2, 8, 5}}},
        // One pixel wider than twice the source: a third column one pixel wide.
        {Rect(0, 0, 9, 3), Rect(4, 2, 4, 3), {{0, 0, 4, 3}, {4, 0, 8, 3}, {8, 0, 9, 3}}, {{4, 2, 8, 5}, {4, 2, 8, 5}, {4, 2, 5, 5}}},
        // A larger source is cut, never scaled.
        {Rect(10, 10, 3, 2), Rect(0, 0, 16, 16), {{10, 10, 13, 12}}, {{0, 0, 3, 2}}},
        {Rect(), Rect(0, 0, 4, 4), {}, {}},
        {Rect(0, 0, 4, 4), Rect(), {}, {}},
    };
    for(const Case& c : cases) {
        DrawCoords coords;
        // The last column of the 9 pixel case is 9 - 2 * 4 = 1 wide, and its texture part is cut
        // to x 4 to 5 as well, so the image keeps its scale.
        coords.addImageRects(c.dest, c.src);
        EXPECT_EQ(tiles(*coords.vertices()), c.vertexTiles);
        EXPECT_EQ(tiles(*coords.texCoords()), c.texTiles);
        EXPECT_EQ(coords.vertexCount(), int(c.vertexTiles.size() * 6));
    }
}

TEST(DrawCoords, CopiesShareUntilEitherSideChanges)
{
    DrawCoords original;
    original.addRect(Rect(0, 0, 2, 2), Rect(0, 0, 2, 2));
    // Copying takes the same two arrays and marks both sides as shared, even though the copy is
    // const.
    const DrawCoords copy(original);
    EXPECT_EQ(copy.vertices(), original.vertices());
    EXPECT_TRUE(original.isShared());

    const std::vector<float> before = floats(*copy.vertices());
    // The change must replace both arrays on this side; replacing one would leave the copy with
    // positions and texture coordinates of different lengths.
    original.addRect(Rect(5, 5, 1, 1), Rect(5, 5, 1, 1));
    EXPECT_NE(original.vertices(), copy.vertices());
    EXPECT_NE(original.texCoords(), copy.texCoords());
    EXPECT_EQ(floats(*copy.vertices()), before);
    EXPECT_EQ(original.vertexCount(), 12);

    // The flag was set on the copy too: changing it copies again.
    DrawCoords second(copy);
    // Holding the old array keeps its address in use, so the comparison below cannot be misled by
    // a new array at the same place.
    const VertexArrayPtr shared = second.vertices();
    second.addRect(Rect(1, 1, 1, 1));
    EXPECT_NE(second.vertices(), shared);
    EXPECT_EQ(copy.vertexCount(), 6);
}

TEST(DrawCoords, ClearOfASharedPairLeavesCopiesAlone)
{
    DrawCoords original;
    original.addRect(Rect(0, 0, 2, 2), Rect(0, 0, 2, 2));
    const DrawCoords copy(original);
    // A shared pair is let go rather than emptied, because emptying it would also erase what the
    // copy draws. With arrays of its own the original is no longer shared.
    original.clear();
    EXPECT_EQ(original.vertexCount(), 0);
    EXPECT_EQ(copy.vertexCount(), 6);
    EXPECT_FALSE(original.isShared());

    DrawCoords detached(copy);
    // With false the new arrays take over the content, with true they start empty.
    detached.detach(false);
    EXPECT_NE(detached.vertices(), copy.vertices());
    EXPECT_EQ(detached.vertexCount(), 6);
    detached.detach(true);
    EXPECT_EQ(detached.vertexCount(), 0);
}

// n floats of a batch array from index from.
std::vector<float> batchSlice(const float* data, int from, int n) { return std::vector<float>(data + from, data + from + n); }

// Two triangles per quad, corners exclusive on the right and bottom, appended
// at count; one colour in every slot.
TEST(DrawBatch, RectsAppendSixVerticesInTriangleOrder)
{
    DrawBatch batch;
    batch.addRect(Rect(Point(1, 2), Point(10, 20)), Rect(Point(-5, 0), Point(3, 7)), Color(0.1f, 0.2f, 0.3f, 0.4f));
    // Both corners belong to the rectangle, so equal corners give one pixel: from -8 to -7 across
    // and from -9 to -8 down.
    batch.addRect(Rect(Point(-8, -9), Point(-8, -9)), Rect(Point(100, 200), Point(131, 231)), Color::white);
    ASSERT_EQ(batch.count, 12);

    EXPECT_EQ(batchSlice(batch.vertices(), 0, 12), (std::vector<float>{1, 2, 11, 2, 1, 21, 1, 21, 11, 2, 11, 21}));
    EXPECT_EQ(batchSlice(batch.texCoords(), 0, 12), (std::vector<float>{-5, 0, 4, 0, -5, 8, -5, 8, 4, 0, 4, 8}));
    EXPECT_EQ(batchSlice(batch.vertices(), 12, 12), (std::vector<float>{-8, -9, -7, -9, -8, -8, -8, -8, -7, -9, -7, -8}));
    EXPECT_EQ(batchSlice(batch.texCoords(), 12, 12),
              (std::vector<float>{100, 200, 132, 200, 100, 232, 100, 232, 132, 200, 132, 232}));
    for(int v = 0; v < 12; ++v) {
        const std::vector<float> expected = v < 6 ? std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f} : std::vector<float>{1, 1, 1, 1};
        // Colours take four floats per vertex where positions take two, hence the different
        // offsets for the same vertex.
        EXPECT_EQ(batchSlice(batch.colors(), v * 4, 4), expected) << "vertex " << v;
    }
}

TEST(DrawBatch, FillsAreUntexturedAndStopAt65535Vertices)
{
    // The batch is shared by the process, so the count is set before use and again at the end to
    // keep these vertices out of later drawing.
    g_drawBatch.count = 0;
    DrawQueueItemFilledRect rect(Rect(1, 2, 3, 4), Color::red);
    ASSERT_TRUE(rect.tryBatch());
    EXPECT_EQ(g_drawBatch.count, 6);
    EXPECT_EQ(std::vector<float>(g_drawBatch.vertices(), g_drawBatch.vertices() + 4), (std::vector<float>{1, 2, 4, 2}));
    // Floats 8 to 11 belong to the fifth and sixth vertices. Fills use negative texture
    // coordinates, as they have no texture.
    EXPECT_EQ(std::vector<float>(g_drawBatch.texCoords() + 8, g_drawBatch.texCoords() + 12), (std::vector<float>{-9, -10, -9, -9}));
    EXPECT_EQ(std::vector<float>(g_drawBatch.colors() + 20, g_drawBatch.colors() + 24), (std::vector<float>{1, 0, 0, 1}));

    // A fill that ends exactly at the limit is accepted; nothing fits after it.
    g_drawBatch.count = 65529;
    DrawQueueItemFillCoords fill(DrawCoords(), Color::blue);
    fill.coords.addRect(Rect(7, 8, 1, 1));
    ASSERT_TRUE(fill.tryBatch());
    EXPECT_EQ(g_drawBatch.count, 65535);
    EXPECT_EQ(g_drawBatch.vertices()[65529 * 2], 7.0f);
    EXPECT_EQ(g_drawBatch.texCoords()[65534 * 2 + 1], -10.0f);
    EXPECT_EQ(g_drawBatch.colors()[65534 * 4 + 2], 1.0f);
    // A refused item must leave the count as it was, so that the caller can still draw what is
    // already in the batch.
    EXPECT_FALSE(rect.tryBatch());
    EXPECT_FALSE(fill.tryBatch());
    EXPECT_EQ(g_drawBatch.count, 65535);
    g_drawBatch.count = 0;
}

} // namespace
