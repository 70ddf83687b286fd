/*
 * Checks how a type's sprites are packed into one atlas picture per phase and how draws turn its
 * frames into source and target rectangles. ThingAtlasTest builds atlases from images in memory,
 * while ThingDrawTest loads sprite files through g_sprites and inspects the items in
 * currentDrawQueue. Both read their types from generated bytes, so the version and features set in
 * SetUp have to match the layout used to write them. An empty frame shows as an invalid rectangle.
 */
#include "framework/core/testclock.h"
#include "spritestest.h"
#include "thingstest.h"

#include <client/things/drawqueueitemthingwithshader.h>
#include <client/things/sessionstate.h>
#include <client/things/thingatlas.h>
#include <client/things/thingtype.h>

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/drawqueue.h>
#include <framework/markup/vkmlnode.h>

#include <gmock/gmock.h>

#include <array>
#include <optional>
#include <set>

using sprwriter::Pixel;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

const Pixel Red{255, 0, 0, 255}, Green{0, 255, 0, 255}, Blue{0, 0, 255, 255}, White{255, 255, 255, 255};
constexpr int Version = 860; // displacement is attribute byte 24
const datwriter::Layout DatLayout = datwriter::Layout::of(Version, true, false, false);

// Gives a type with id 100. The bytes follow DatLayout while unserialize goes by the global
// version and features, so a fixture must have set these first.
ThingTypePtr readType(const datwriter::Entry& entry, ThingCategory category = ThingCategoryItem)
{
    auto type = stdext::make_shared_object<ThingType>();
    auto stream = memoryStream(datwriter::entryBytes(entry, DatLayout, category == ThingCategoryCreature));
    type->unserialize(100, category, *stream);
    return type;
}

// Takes ints and narrows them to the byte-wide fields. Sprite ids keep the writer's default and
// count up from 1.
datwriter::FrameGroup group(int width, int height, int layers = 1, int patternX = 1, int patternY = 1, int patternZ = 1)
{
    datwriter::FrameGroup g;
    g.width = uint8_t(width);
    g.height = uint8_t(height);
    g.layers = uint8_t(layers);
    g.patternX = uint8_t(patternX);
    g.patternY = uint8_t(patternY);
    g.patternZ = uint8_t(patternZ);
    return g;
}

ImagePtr solid(int size, const Pixel& colour)
{
    auto image = stdext::make_shared_object<Image>(Size(size, size), 4);
    for(int i = 0; i < size * size; ++i)
        std::copy(colour.begin(), colour.end(), image->getPixelData() + i * 4);
    return image;
}

// Pixels not listed count as transparent, which lets a test place the visible part of a sprite
// exactly.
ImagePtr dots(int size, const std::vector<std::pair<Point, Pixel>>& pixels)
{
    auto image = stdext::make_shared_object<Image>(Size(size, size), 4);
    for(const auto& [at, colour] : pixels)
        std::copy(colour.begin(), colour.end(), image->getPixelData() + (at.y * size + at.x) * 4);
    return image;
}

Pixel pixelAt(const Image& image, int x, int y)
{
    const uint8_t* p = image.getPixels().data() + (size_t(y) * image.getWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Corners are inclusive: coords(0, 0, 63, 63) covers the same 64 x 64 pixels as Rect(0, 0, 64,
// 64).
Rect coords(int x1, int y1, int x2, int y2)
{
    Rect r;
    r.setCoords(x1, y1, x2, y2);
    return r;
}

class ThingAtlasTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_session.clientVersion = Version;
        writableFeatures().set(18, true);
    }
    void TearDown() override
    {
        g_session.clientVersion = 0;
        writableFeatures().reset();
    }

    // Builds one phase with sprites taken from the map and notes each id asked for. An id not in
    // the map gives a null image, which counts as a transparent sprite. If no atlas can be built,
    // the test is marked failed and an empty Phase returned.
    ThingAtlas::Phase build(const ThingType& type, int S, int phase = 0)
    {
        std::string error;
        auto atlas = ThingAtlas::build(type, phase, S, [&](uint32_t id) {
            requested.insert(id);
            const auto it = sprites.find(id);
            return it == sprites.end() ? nullptr : it->second;
        }, error);
        EXPECT_TRUE(atlas) << error;
        return atlas ? *atlas : ThingAtlas::Phase{};
    }

    std::map<uint32_t, ImagePtr> sprites;
    std::set<uint32_t> requested;
};

} // namespace

// The smallest area wins, then the smallest sum of the sides, then the first grid found. Three 2 x
// 1 frames need 2 x 4 cells: 2 x 2 holds only two of them, and 4 x 2 ties on area and sum but is
// found later. 300 frames of 2 x 2 get no grid because 32 x 32 cells hold 16 x 16 = 256.
TEST(ThingAtlasGrid, SmallestPowerOfTwoGridThatHoldsTheFrames)
{
    struct Case {
        int width, height, frames, S;
        std::optional<std::pair<int, int>> grid;
    };
    const std::vector<Case> cases = {
        {1, 1, 1, 32, {{1, 1}}},
        {1, 1, 2, 32, {{1, 2}}}, // 1 x 2 and 2 x 1 tie twice: the first found
        {1, 1, 3, 32, {{2, 2}}}, // area 4: 2 x 2 beats 1 x 4 and 4 x 1 on the sum
        {2, 1, 3, 32, {{2, 4}}},
        {3, 1, 1, 32, {{4, 1}}},
        {2, 2, 1, 32, {{2, 2}}},
        {1, 1, 3, 64, {{2, 2}}},
        {1, 1, 1024, 32, {{32, 32}}},
        {32, 32, 1, 32, {{32, 32}}},
        // No grid: more frames than cells, a type wider or taller than S, no sprite size.
        {1, 1, 4096, 32, std::nullopt},
        {1, 1, 1025, 32, std::nullopt},
        {33, 1, 1, 32, std::nullopt},
        {1, 33, 1, 32, std::nullopt},
        {1, 1, 1, 0, std::nullopt},
        {2, 2, 300, 32, std::nullopt},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " frames " << c.frames << " S " << c.S);
        const auto grid = ThingAtlas::chooseGrid(c.width, c.height, c.frames, c.S);
        // Asserted, because *c.grid below may only be read when the case has one.
        ASSERT_EQ(grid.has_value(), c.grid.has_value());
        if(grid) {
            EXPECT_EQ(std::make_pair(grid->cols, grid->rows), *c.grid);
        }
    }
    EXPECT_EQ(ThingAtlas::chooseGrid(1, 1, 3, 32)->framesPerRow(1), 2);
}

TEST_F(ThingAtlasTest, SpritesGoRightToLeftBottomUp)
{
    const ThingTypePtr type = readType({{}, {group(2, 2)}});
    // Column 0 is the rightmost and row 0 the lowest, so sprite 1 starts at (32, 32) and sprite 4
    // at (0, 0).
    sprites = {{1, solid(32, Red)}, {2, solid(32, Green)}, {3, solid(32, Blue)}, {4, solid(32, White)}};
    const auto atlas = build(*type, 32);
    ASSERT_EQ(atlas.image->getSize(), Size(64, 64));
    EXPECT_EQ(pixelAt(*atlas.image, 40, 40), Red);   // column 0, row 0: bottom right
    EXPECT_EQ(pixelAt(*atlas.image, 10, 40), Green); // column 1, row 0: bottom left
    EXPECT_EQ(pixelAt(*atlas.image, 40, 10), Blue);
    EXPECT_EQ(pixelAt(*atlas.image, 10, 10), White);
    EXPECT_THAT(atlas.frameRects, ElementsAre(coords(0, 0, 63, 63)));
    EXPECT_THAT(atlas.originRects, ElementsAre(Rect(0, 0, 64, 64)));
}

TEST_F(ThingAtlasTest, ItemLayersShareACellAndCopyOnlyVisiblePixels)
{
    const ThingTypePtr type = readType({{}, {group(1, 1, 2)}});
    // The second pixel has a colour but alpha 0, so it shows that visibility goes by alpha alone.
    sprites = {{1, solid(32, Red)}, {2, dots(32, {{{5, 5}, Green}, {{6, 6}, {9, 9, 9, 0}}})}};
    const auto atlas = build(*type, 32);
    ASSERT_EQ(atlas.frameRects.size(), 1u);
    EXPECT_EQ(pixelAt(*atlas.image, 5, 5), Green);
    EXPECT_EQ(pixelAt(*atlas.image, 6, 6), Red) << "a transparent pixel of layer 1 keeps layer 0";
    EXPECT_EQ(atlas.frameRects[0], coords(0, 0, 31, 31));
}

TEST_F(ThingAtlasTest, CreaturesKeepLayersZeroAndOne)
{
    // Ids: for each pattern x, layers 0, 1, 2.
    const ThingTypePtr type = readType({{}, {group(1, 1, 3, 2)}}, ThingCategoryCreature);
    ASSERT_EQ(type->spriteIds(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    // Each sprite has its one pixel at x = id, so a frame's rectangle tells which sprite landed
    // there.
    for(uint32_t id = 1; id <= 6; ++id)
        sprites[id] = dots(32, {{{int(id), 0}, White}});
    const auto atlas = build(*type, 32);
    EXPECT_EQ(requested, (std::set<uint32_t>{1, 2, 4, 5})) << "layer 2 is never drawn";
    ASSERT_EQ(atlas.frameRects.size(), 4u);
    // Frame ((layer x pattern z + z) x pattern y + y) x pattern x + x, 2 x 2 cells.
    const std::vector<std::pair<int, uint32_t>> frames = {{0, 1}, {1, 4}, {2, 2}, {3, 5}};
    // For example, layer 1 with pattern x 1 is frame 1 x 2 + 1 = 3, filled from id 5 in the cell
    // at (32, 32).
    for(const auto& [frame, id] : frames) {
        SCOPED_TRACE(frame);
        const Point cell((frame % 2) * 32, (frame / 2) * 32);
        EXPECT_EQ(atlas.frameRects[size_t(frame)], coords(cell.x + int(id), cell.y, cell.x + int(id), cell.y));
        EXPECT_EQ(atlas.offsets[size_t(frame)], Point(int(id), 0));
    }
}

TEST_F(ThingAtlasTest, TightRectsOffsetsAndEmptyFrames)
{
    const ThingTypePtr type = readType({{}, {group(1, 1, 1, 3)}});
    // Sprite 2 is left out, so the middle frame stays empty.
    sprites = {{1, dots(32, {{{3, 4}, Red}, {{10, 20}, Red}})}, {3, dots(32, {{{0, 0}, Blue}})}};
    const auto atlas = build(*type, 32);
    ASSERT_EQ(atlas.image->getSize(), Size(64, 64));
    // The empty frame keeps an inverted rectangle in its cell at (32, 0): left 32 + 31 = 63, right
    // 32, top 31, bottom 0. Its offset is therefore (31, 31).
    EXPECT_THAT(atlas.frameRects, ElementsAre(coords(3, 4, 10, 20), coords(63, 31, 32, 0), coords(0, 32, 0, 32)));
    EXPECT_THAT(atlas.offsets, ElementsAre(Point(3, 4), Point(31, 31), Point(0, 0)));
    EXPECT_THAT(atlas.originRects, ElementsAre(Rect(0, 0, 32, 32), Rect(32, 0, 32, 32), Rect(0, 32, 32, 32)));
}

TEST_F(ThingAtlasTest, IdsOutsideAShortMergedListAreTransparent)
{
    // Frame groups of different sizes merge into a list shorter than the
    // widest layout counts for every phase.
    datwriter::Entry entry{{}, {group(1, 1, 2), group(2, 2, 2, 2)}};
    entry.groups[1].type = 1;
    // The reader's feature has to agree with the last argument of Layout::of below, which makes
    // the writer put out frame groups.
    writableFeatures().set(71, true);
    auto type = stdext::make_shared_object<ThingType>();
    auto stream = memoryStream(datwriter::entryBytes(entry, datwriter::Layout::of(Version, true, false, true), true));
    type->unserialize(100, ThingCategoryCreature, *stream);
    // The first factor is widened so that the whole product is computed in 64 bits.
    const int64_t layout = int64_t(type->getWidth()) * type->getHeight() * type->getLayers() * type->getNumPatternX() *
                           type->getNumPatternY() * type->getNumPatternZ() * type->getAnimationPhases();
    // The 1 x 1 group's 2 ids widen to 8 and the other group brings 2 x 2 x 2 x 2 = 16, so 24 ids
    // face a layout of 32.
    ASSERT_LT(int64_t(type->spriteIds().size()), layout);
    for(uint32_t id : type->spriteIds())
        sprites[id] = solid(32, Red);
    // Phase 1 covers positions 16 to 31, so its last 8 lie past the end of the list; build marks
    // the test failed if that yields no atlas.
    for(int phase = 0; phase < type->getAnimationPhases(); ++phase)
        build(*type, 32, phase);
}

namespace {

// Drawing through g_sprites onto a draw queue of the test's own.
class ThingDrawTest : public SpritesTest
{
protected:
    void SetUp() override
    {
        SpritesTest::SetUp();
        g_session.clientVersion = Version;
        writableFeatures().set(18, true);
        currentDrawQueue = std::make_shared<DrawQueue>();
    }
    void TearDown() override
    {
        // The queue is let go before the base fixture is torn down, since its items refer to
        // textures.
        currentDrawQueue.reset();
        SpritesTest::TearDown();
    }

    // Classic sprites 1.. as given; optionally containers of size 64 with the same ids.
    void loadSprites(const std::vector<std::vector<sprwriter::Run>>& classic, bool hd = false)
    {
        std::vector<sprwriter::ClassicSprite> list;
        for(const auto& runs : classic)
            list.push_back({true, sprwriter::runs(runs)});
        write("data/things/772/Velda.spr", sprwriter::classicFile(1, list));
        if(hd) {
            // Solid white pictures, one per classic id, so that in HD mode a frame's tight
            // rectangle is its whole cell.
            std::vector<std::pair<std::string, std::string>> pictures;
            for(size_t id = 1; id <= classic.size(); ++id)
                pictures.push_back({std::to_string(id), sprwriter::png(64, 64, White)});
            write("data/minimap/minimap.cwm", sprwriter::container(64, pictures));
        }
        // A failed assertion leaves only this helper, not the test. The poll then runs what the
        // load has queued before any drawing starts.
        ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda"));
        g_dispatcher.poll();
    }

    const DrawQueueItemTexturedRect& queued(size_t index)
    {
        // The check reports a bad index clearly; at() and the reference cast then throw for a
        // missing item or one of another type.
        EXPECT_LT(index, currentDrawQueue->items.size());
        return dynamic_cast<const DrawQueueItemTexturedRect&>(*currentDrawQueue->items.at(index));
    }
};

// One pixel at (x, y) of a 32 x 32 sprite.
std::vector<sprwriter::Run> pixelRun(int x, int y) { return {{uint16_t(y * 32 + x), {{255, 0, 0, 255}}}}; }
// A w x h block from (x, y).
std::vector<sprwriter::Run> blockRuns(int x, int y, int w, int h)
{
    std::vector<sprwriter::Run> runs;
    // End of the previous run, counted in pixels from the top left.
    int position = 0;
    for(int row = y; row < y + h; ++row) {
        // A run starts with the number of pixels to skip since the last one ended. For
        // blockRuns(4, 6, 10, 10) the first skip is 6 x 32 + 4 = 196, the run ends at 206, and
        // each later skip is 32 - 10 = 22.
        runs.push_back({uint16_t(row * 32 + x - position), std::vector<Pixel>(size_t(w), Pixel{1, 2, 3, 255})});
        position = row * 32 + x + w;
    }
    return runs;
}

datwriter::Attribute displacement(int x, int y) { return datwriter::Attribute::displacement(24, uint16_t(x), uint16_t(y)); }

} // namespace

TEST_F(ThingDrawTest, DrawPlacesTheTightRectAtBothSpriteSizes)
{
    // Both squares carry the pixel at (3, 4), so the tight rectangle spans from 3 in the left one
    // to 35 in the right one.
    loadSprites({pixelRun(3, 4), pixelRun(3, 4)}, true);
    const ThingTypePtr type = readType({{displacement(8, 6)}, {group(2, 1)}});

    Color colour = Color::white;
    ASSERT_TRUE(type->draw(Point(100, 200), 0, 0, 0, 0, 0, colour));
    // Sprite 1 is the right-hand square: its pixel at (32 + 3, 4) of the cell.
    const auto& at32 = queued(0);
    EXPECT_EQ(at32.src, coords(3, 4, 35, 4));
    // dx = 3 + 100 - 8 - 32, dy = 4 + 200 - 6 - 0
    EXPECT_EQ(at32.dest, coords(63, 198, 95, 198));
    // The cell size less the frame's offset gives 64 - 3 = 61 and 32 - 4 = 28, and the larger one
    // counts.
    EXPECT_EQ(type->getExactSize(), 61);

    g_sprites.setHDMode(true);
    type->releaseTextures(); // a type outside g_things: the mode change does not reach it
    ASSERT_TRUE(type->draw(Point(100, 200), 0, 0, 0, 0, 0, colour));
    // In HD mode the displacement (8, 6) doubles to (16, 12) and a square is 64 wide. The white
    // pictures make the whole 128 x 64 cell visible.
    const auto& at64 = queued(1);
    EXPECT_EQ(at64.src, coords(0, 0, 127, 63));
    // dx = 0 + 100 - 16 - 64, dy = 0 + 200 - 12 - 0
    EXPECT_EQ(at64.dest, coords(20, 188, 147, 251));
}

TEST_F(ThingDrawTest, OpacityGoesIntoTheCallersColour)
{
    loadSprites({pixelRun(0, 0)});
    const ThingTypePtr type = readType({{}, {group(1, 1)}});
    auto node = VKMLNode::create("100");
    node->writeAt("opacity", "0.25");
    type->unserializeVkml(node);
    Color colour(1.0f, 0.5f, 0.5f, 1.0f);
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0, colour));
    EXPECT_FLOAT_EQ(colour.a, 0.25f);
    EXPECT_FLOAT_EQ(queued(0).color.a, 0.25f);
    // Each call gets a new colour, because drawing changes the alpha of the one passed in.
    Color widget = Color::white;
    type->drawInWidget(Rect(0, 0, 32, 32), 0, 0, 0, 0, widget);
    EXPECT_FLOAT_EQ(widget.a, 0.25f);
    Color outfit = Color::white;
    ASSERT_TRUE(type->drawOutfit(Point(0, 0), 0, 0, 0, 0, 0, outfit));
    EXPECT_FLOAT_EQ(outfit.a, 0.25f);
}

TEST_F(ThingDrawTest, TransparentFramesDrawNothingVisible)
{
    // One sprite without a single visible pixel.
    loadSprites({{}});
    const ThingTypePtr type = readType({{}, {group(1, 1)}});
    Color colour = Color::white;
    // An empty frame has offset 31, so 32 - 31 leaves 1, not 0.
    EXPECT_EQ(type->getExactSize(), 1);
    EXPECT_FALSE(type->drawOutfit(Point(0, 0), 0, 0, 0, 0, 0, colour));
    // draw still gives an item here, with invalid rectangles, while drawOutfit returns no
    // parameters.
    const auto* item = type->draw(Point(0, 0), 0, 0, 0, 0, 0, colour);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->dest.isValid());
    EXPECT_FALSE(item->src.isValid());
}

TEST_F(ThingDrawTest, NothingIsDrawnOutsideThePhasesAndFrames)
{
    loadSprites({pixelRun(0, 0)});
    // Two pattern frames in a single phase: frame 0 has a visible pixel, frame 1 is empty.
    const ThingTypePtr type = readType({{}, {group(1, 1, 1, 2)}});
    Color colour = Color::white;
    EXPECT_FALSE(type->draw(Point(0, 0), 0, 0, 0, 0, 1, colour)) << "phase 1 of 1";
    EXPECT_FALSE(type->draw(Point(0, 0), 0, 0, 0, 0, -1, colour));
    EXPECT_FALSE(type->draw(Point(0, 0), 1, 0, 0, 0, 0, colour)) << "layer 1 of an item";
    EXPECT_FALSE(type->draw(Point(0, 0), 0, 2, 0, 0, 0, colour)) << "pattern 2 of 2";
    EXPECT_FALSE(stdext::make_shared_object<ThingType>()->draw(Point(0, 0), 0, 0, 0, 0, 0, colour)) << "null type";
    EXPECT_EQ(stdext::make_shared_object<ThingType>()->getExactSize(), 0);
    // None of the refused draws may leave an item behind.
    EXPECT_TRUE(currentDrawQueue->items.empty());
    // Layer 1 with pattern -2 would name frame 0; huge numbers stay in range.
    for(const std::array<int, 5>& args : {std::array<int, 5>{0, 0, 0, 0, 1}, {0, 0, 0, 0, -1}, {0, 2, 0, 0, 0},
                                          {1, -2, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, -1, 0, 0}, {0, 0, 0, -1, 0},
                                          {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0}})
        EXPECT_EQ(type->getExactSize(args[0], args[1], args[2], args[3], args[4]), 0) << args[0] << "," << args[1];
    // The 0 above means no such frame, while 1 is the size of the existing but empty frame 1.
    EXPECT_EQ(type->getExactSize(0, 1, 0, 0, 0), 1);
    EXPECT_TRUE(type->draw(Point(0, 0), 0, 1, 0, 0, 0, colour));
    // An outfit frame needs both its layer 0 frame and its layer's frame.
    for(const std::array<int, 5>& args : {std::array<int, 5>{1, 0, 0, 0, 0}, {1, -2, 0, 0, 0}, {-1, 1, 0, 0, 0},
                                          {0, 2, 0, 0, 0}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, -1},
                                          {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0}})
        EXPECT_FALSE(type->drawOutfit(Point(0, 0), args[0], args[1], args[2], args[3], args[4], colour))
            << args[0] << "," << args[1] << "," << args[4];
    // Layer 0 with pattern 0 does exist, so the refusals above come from their arguments.
    EXPECT_TRUE(type->drawOutfit(Point(0, 0), 0, 0, 0, 0, 0, colour));
}

// The expiry check releases what was not drawn for a minute: a draw of a
// built phase notes its use as the first one does, a refused one does not,
// and lists emptied from outside are built again.
TEST_F(ThingDrawTest, DrawsNoteTheUseOfABuiltPhase)
{
    // The test clock has to be in place before the first draw. Use times count in seconds and
    // start at 1000, so 90 * 1000 milliseconds lead to 1090.
    TestClock clock;
    loadSprites({pixelRun(3, 4)});
    const ThingTypePtr type = readType({{}, {group(1, 1)}});
    Color colour = Color::white;
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0, colour));
    EXPECT_EQ(type->getLastUse(), 1000);

    clock.advanceMillis(90 * 1000);
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0, colour));
    EXPECT_EQ(type->getLastUse(), 1090);
    clock.advanceMillis(90 * 1000);
    // The clock now stands at 1180, but the refused draw of phase 1 must leave the earlier time.
    EXPECT_FALSE(type->draw(Point(0, 0), 0, 0, 0, 0, 1, colour));
    EXPECT_EQ(type->getLastUse(), 1090);

    // With the texture list emptied, the next draw finds no slot for phase 0 and has to build it
    // anew, giving the same rectangles.
    type->phaseTextures().clear();
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0, colour));
    EXPECT_EQ(type->getLastUse(), 1180);
    // Three draws succeeded, and the refused one queued nothing.
    ASSERT_EQ(currentDrawQueue->size(), 3u);
    for(size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(queued(i).src, queued(0).src);
        EXPECT_EQ(queued(i).dest, queued(0).dest);
    }
    EXPECT_NE(queued(2).texture, queued(0).texture) << "built again";
}

// Each phase keeps its own frame, whether its texture is built by the draw or
// was built before: a lookup that mixed up the phases' lists moves the pixel.
TEST_F(ThingDrawTest, EachPhaseDrawsItsOwnFrameBuiltOrNot)
{
    loadSprites({pixelRun(1, 2), pixelRun(5, 6), pixelRun(9, 10)});
    // One sprite per phase: sprite 1 for phase 0, sprite 2 for phase 1 and sprite 3 for phase 2.
    datwriter::FrameGroup animated = group(1, 1);
    animated.phases = 3;
    const ThingTypePtr type = readType({{}, {animated}});
    ASSERT_EQ(type->getAnimationPhases(), 3);
    const std::array<Point, 3> pixels{Point(1, 2), Point(5, 6), Point(9, 10)};
    Color colour = Color::white;
    // Phase 2 first, so that phase 1's lists are still unwritten when phase 2's are read.
    for(const int phase : {2, 2, 0, 1, 1, 0, 2}) {
        // Index that the item of the coming draw will have in the queue.
        const size_t at = currentDrawQueue->size();
        ASSERT_TRUE(type->draw(Point(100, 100), 0, 0, 0, 0, phase, colour)) << "phase " << phase;
        const Point& p = pixels[size_t(phase)];
        EXPECT_EQ(queued(at).src, coords(p.x, p.y, p.x, p.y)) << "phase " << phase;
        // A 1 x 1 type without displacement lands at the given point plus the pixel's own offset.
        EXPECT_EQ(queued(at).dest, coords(100 + p.x, 100 + p.y, 100 + p.x, 100 + p.y)) << "phase " << phase;
        // Also catches textures that are shared or swapped between phases.
        EXPECT_EQ(queued(at).texture, type->getTexture(phase)) << "phase " << phase;
    }
}

TEST_F(ThingDrawTest, OutfitParamsPlaceTheLayerFrameRelativeToLayerZero)
{
    // Layer 0 is a block from (4, 6) to (13, 15) and layer 1 a single pixel at (8, 9).
    loadSprites({blockRuns(4, 6, 10, 10), pixelRun(8, 9)});
    const ThingTypePtr type = readType({{}, {group(1, 1, 2)}}, ThingCategoryCreature);
    Color colour = Color::white;
    const OptionalDrawOutfitParams params = type->drawOutfit(Point(50, 60), 1, 0, 0, 0, 0, colour);
    ASSERT_TRUE(params);
    // drawOutfit returns the parameters without queuing an item.
    EXPECT_TRUE(currentDrawQueue->items.empty());
    // Source and target come from layer 0 even though layer 1 was asked for: 50 + 4 = 54 and 60 +
    // 6 = 66.
    EXPECT_EQ(params->src, coords(4, 6, 13, 15));
    EXPECT_EQ(params->dest, coords(54, 66, 63, 75));
    // Layer 1 is frame 1, in the cell below (1 x 2 grid): o0 + rect1.y1 - o1 - rect0.y1 = 6 + 41 - 9 - 6.
    EXPECT_EQ(params->offset, Point(0, 32));
}

TEST_F(ThingDrawTest, WidgetFitAndShaderItems)
{
    // A 2 x 2 type whose visible part is 20 x 20 in its bottom-right sprite.
    loadSprites({blockRuns(6, 6, 20, 20), {}, {}, {}});
    // Sprite 1 is the bottom-right square, so its block from 6 to 25 lies at 38 to 57 in the 64 x
    // 64 cell.
    const ThingTypePtr type = readType({{}, {group(2, 2)}});
    Color colour = Color::white;
    type->drawInWidget(Rect(0, 0, 64, 64), 0, 0, 0, 0, colour);
    // Fitted as a 32 x 32 box: offset ((32 + 38 - 57 - 1) / 2, same) = (6, 6), scale 2.
    EXPECT_EQ(queued(0).src, coords(38, 38, 57, 57));
    // 6 x 2 = 12, and 20 pixels at scale 2 end at 12 + 40 - 1 = 51.
    EXPECT_EQ(queued(0).dest, coords(12, 12, 51, 51));

    type->drawInWidgetWithShader(Rect(10, 10, 32, 32), 0, 0, 0, 0, "outline");
    const auto& shaded = dynamic_cast<const DrawQueueItemThingWithShader&>(*currentDrawQueue->items.at(1));
    // A 32 x 32 target has scale 1: 10 + 6 = 16 and 16 + 20 - 1 = 35.
    EXPECT_EQ(shaded.dest, coords(16, 16, 35, 35));
    EXPECT_EQ(shaded.offset, Point(6, 6));
    EXPECT_EQ(shaded.center, shaded.dest.center());
    EXPECT_EQ(shaded.shader, "outline");
    EXPECT_TRUE(shaded.color == Color::white);

    auto* onMap = type->drawWithShader(Point(64, 64), 0, 0, 0, 0, "outline");
    ASSERT_TRUE(onMap);
    EXPECT_EQ(onMap->dest, coords(70, 70, 89, 89)); // 38 + 64 - 32
    // On the map the offset is the place within the whole cell, while the widget's is relative to
    // the fitted box.
    EXPECT_EQ(onMap->offset, Point(38, 38));
    // An item with its own shader refuses to be batched.
    EXPECT_FALSE(onMap->tryBatch());
}

TEST_F(ThingDrawTest, TypesWithoutAnAtlasLogOnce)
{
    // Created before the first build, so that its message is caught.
    LogLines log;
    const ThingTypePtr type = readType({{}, {group(1, 1)}});
    Color colour = Color::white;
    EXPECT_FALSE(type->getTexture(0)) << "no sprite file: S is 0";
    EXPECT_FALSE(type->draw(Point(0, 0), 0, 0, 0, 0, 0, colour));
    // Both getTexture and draw came to nothing, but the type logs a single line.
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("at sprite size 0")));

    loadSprites({pixelRun(0, 0)});
    // A second type, so the message logged for the first does not silence this one. The sprites
    // now loaded give S = 32.
    const ThingTypePtr many = readType({{}, {group(1, 1, 1, 16, 16, 16)}});
    EXPECT_FALSE(many->getTexture(0)) << "4096 frames against 1024 cells";
    EXPECT_FALSE(many->getTexture(0));
    EXPECT_EQ(log.count("Thing type 100 of category 0 cannot be drawn: no atlas of 4096 frames"), 1);
}

TEST_F(ThingDrawTest, AtlasesOverTheMaximumTextureSizeGetNoTexture)
{
    // At S = 32, 32 x 32 cells make 1024 pixels; the HD size 128 makes 4096 > 2048.
    loadSprites({pixelRun(0, 0)}, false);
    // The sprite file is loaded again below so that the container just written is taken in.
    write("data/minimap/minimap.cwm", sprwriter::container(128, {{"1", sprwriter::png(1, 1, Red)}}));
    ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda"));
    g_dispatcher.poll();
    g_sprites.setHDMode(true);
    // Created after the load and its poll, so the single line expected below comes from the
    // texture build.
    LogLines log;
    // 32 x 32 = 1024 frames just fill the largest grid, so a grid is found and only the size in
    // pixels is refused.
    const ThingTypePtr type = readType({{}, {group(1, 1, 1, 32, 32)}});
    EXPECT_FALSE(type->getTexture(0));
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("exceeds the maximum texture size")));
}

TEST_F(ThingDrawTest, ACustomPictureSmallerThanTheGridLeavesEmptyFrames)
{
    loadSprites({pixelRun(0, 0)});
    write("picture.png", sprwriter::png(32, 32, Red));
    // Three frames take a 2 x 2 grid of 32-pixel cells, 64 x 64 in all, and the picture covers
    // only the first cell.
    const ThingTypePtr type = readType({{}, {group(1, 1, 1, 3)}});
    auto node = VKMLNode::create("100");
    node->writeAt("image", "/picture");
    type->unserializeVkml(node);
    ASSERT_TRUE(type->getTexture(0));
    // The texture keeps the picture's size instead of growing to the grid's.
    EXPECT_EQ(type->getTexture(0)->getSize(), Size(32, 32));
    const auto& rects = type->phaseFrameRects()[0];
    // Frames outside the picture still get an entry, so a frame's index fits the list.
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], coords(0, 0, 31, 31));
    EXPECT_FALSE(rects[1].isValid()) << "its cell lies outside the picture";
    EXPECT_FALSE(rects[2].isValid());
}
