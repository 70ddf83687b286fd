// The casual minimap's records, block textures and view geometry.
#include "client/support/testthings.h"
#include "client/support/minimapmanageraccess.h"

#include <client/map/map.h>
#include <client/map/minimapcasual.h>
#include <client/map/minimapmanager.h>
#include <client/map/minimaprecords.h>
#include <client/map/minimaprecordstore.h>
#include <client/map/minimapview.h>
#include <client/map/tile.h>
#include <client/things/featureset.h>

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueuecondition.h>

#include <gtest/gtest.h>

#include <physfs.h>

#include <array>
#include <memory>

using namespace testthings;

namespace {

// What a square reads as before anything is written to it: no flags, colour 255, which the texture
// shows as transparent, and speed 10.
const MinimapTile Unseen{0, 255, 10};

class MinimapCasualTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // Drawing appends to this global queue, so a fresh one per test lets item indexes count
        // from zero.
        currentDrawQueue = std::make_shared<DrawQueue>();
    }
    void TearDown() override
    {
        currentDrawQueue.reset();
        WorldTest::TearDown();
    }

    // A tile with the letters' things: G ground, W wall, P not pathable.
    static TilePtr tileWith(const Position& position, const std::string& letters, int speed = -1, int color = -1)
    {
        // The tile stands alone and is not put on the map, so the minimap learns of it only when a
        // test passes it to updateTile.
        const TilePtr tile = stdext::make_shared_object<Tile>(position);
        for(const char letter : letters)
            tile->addThing(newItem(letter == 'G' ? Ground : letter == 'W' ? Wall : NotPathable), -1);
        // A negative speed or colour leaves what the things give, which keeps 0 usable as a real
        // value.
        if(speed >= 0)
            tile->setSpeed(uint16_t(speed));
        if(color >= 0)
            tile->overwriteMinimapColor(uint8_t(color));
        return tile;
    }

    MinimapCasual minimap;
};

TEST_F(MinimapCasualTest, RecordsOfSeenUnseenAndMissingSquares)
{
    const Position here(100, 200, 7);
    EXPECT_EQ(*minimap.getTile(here), Unseen);
    EXPECT_EQ(minimap.copyTile(here), Unseen);
    EXPECT_FALSE(minimap.hasBlock(here)) << "lookups create no block";

    struct Case
    {
        const char* letters;
        int speed;
        MinimapTile expected;
    };
    // Speeds are kept as tenths, rounded up and capped to a byte: 151 becomes 16, and 3000 would
    // be 300 but becomes 255. A wall alone gives no colour, so apart from its flags it reads like
    // an unseen square.
    const Case cases[] = {
        {"G", -1, {MinimapFlagSeen, 0x23, 15}},
        {"G", 151, {MinimapFlagSeen, 0x23, 16}},
        {"G", 3000, {MinimapFlagSeen, 0x23, 255}},
        {"W", -1, {MinimapFlagSeen | MinimapFlagNoWalk, 255, 10}},
        {"GP", -1, {MinimapFlagSeen | MinimapFlagNoPath, 0x23, 15}},
    };
    for(const Case& c : cases) {
        // All cases write the same square, so a flag left over from the case before, such as the
        // wall's in the last one, would show up.
        minimap.updateTile(here, tileWith(here, c.letters, c.speed));
        EXPECT_EQ(*minimap.getTile(here), c.expected) << c.letters << " " << c.speed;
        EXPECT_EQ(minimap.copyTile(here), c.expected) << c.letters << " " << c.speed;
    }
    minimap.updateTile(here, nullptr);
    // A null tile is a record of its own, with a flag and speed 1, and so differs from a square
    // nobody has seen.
    EXPECT_EQ(minimap.copyTile(here), (MinimapTile{MinimapFlagNoTile, 255, 1}));
    EXPECT_EQ(*minimap.getTile(Position(101, 200, 7)), Unseen) << "the rest of the block";

    // Floors end at 15. An update on floor 16 is dropped and a lookup there answers with the
    // default record.
    const Position high(100, 200, 16);
    minimap.updateTile(high, tileWith(high, "G"));
    EXPECT_EQ(*minimap.getTile(high), Unseen);
    EXPECT_EQ(minimap.copyTile(high), Unseen);

    // Callers may hold a record's address while blocks are added. After the clean below the
    // pointer is not used again, as its block is gone.
    const MinimapTile* kept = minimap.getTile(here);
    minimap.updateTile(Position(60000, 60000, 3), nullptr);
    EXPECT_EQ(kept, minimap.getTile(here)) << "a new block moves no record";
    minimap.clean();
    EXPECT_EQ(*minimap.getTile(here), Unseen);
    EXPECT_FALSE(minimap.hasBlock(here));
}

TEST_F(MinimapCasualTest, ColourChangesDirtyTheTexture)
{
    const Position here(10, 10, 7);
    const Rect screen(0, 0, 64, 64);
    minimap.updateTile(here, tileWith(here, "G"));
    // Drawing builds the block's texture and clears its dirty flag. The reference below stays
    // usable because nothing in this test cleans the minimap.
    minimap.draw(screen, here, 1.0f, Color::white, "");
    MinimapBlock& block = minimap.getBlock(here);
    EXPECT_FALSE(block.textureDirty);
    const TexturePtr first = block.texture;
    ASSERT_TRUE(first);

    // The speed changes the record, but the texture shows colours alone, so rebuilding it would be
    // wasted work.
    minimap.updateTile(here, tileWith(here, "G", 300));
    EXPECT_FALSE(block.textureDirty) << "same colour";
    minimap.updateTile(here, tileWith(here, "G", -1, 7));
    EXPECT_TRUE(block.textureDirty) << "new colour";
    minimap.draw(screen, here, 1.0f, Color::white, "");
    // The changed block gets a new texture object. The test still holds the first one, so the new
    // one cannot turn up at the same address.
    EXPECT_NE(block.texture, first);
}

TEST(MinimapRecordStoreTest, ARecordWrittenAgainChangesNothingButAFirstOneMarksItsBlock)
{
    MinimapRecordStore store;
    const Position here(70, 80, 7);
    // The result tells whether the colour changed, not whether something was written. The default
    // record leaves 255 in place and answers false, yet the call creates the block and marks it as
    // having data.
    EXPECT_FALSE(store.store(here, MinimapRecordStore::defaultTile())) << "the colour stays";
    MinimapBlock* block = store.findBlock(here);
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->hasData) << "a written block is saved, even with default records";

    const MinimapTile seen{MinimapFlagSeen, 0x23, 15};
    EXPECT_TRUE(store.store(here, seen));
    // The colour change above set the flag. It is cleared by hand, as a draw would do, so that the
    // repeated write alone is judged.
    block->textureDirty = false;
    EXPECT_FALSE(store.store(here, seen));
    EXPECT_FALSE(block->textureDirty);
    const MinimapTile slower{MinimapFlagSeen, 0x23, 20};
    EXPECT_FALSE(store.store(here, slower)) << "same colour";
    EXPECT_EQ(store.copy(here), slower) << "the speed is written";
}

TEST_F(MinimapCasualTest, PaletteOfTheBlockTexture)
{
    MinimapBlock block;
    EXPECT_FALSE(MinimapCasual::makeTexture(block)) << "no colour, no texture";

    // Colours 0 to 215 form a cube with six steps of 51 per channel: red counts 36s, green counts
    // 6s and blue the rest. So 43 = 36 + 6 + 1 gives 51 in each channel, and 0x23 = 35 = 5 * 6 + 5
    // gives no red with full green and blue. Past the cube, 216 and 254 are opaque black, and 255
    // is fully transparent.
    const std::pair<uint8_t, std::array<uint8_t, 4>> cases[] = {
        {0, {0, 0, 0, 255}},       {1, {0, 0, 51, 255}},      {215, {255, 255, 255, 255}}, {216, {0, 0, 0, 255}},
        {254, {0, 0, 0, 255}},     {255, {0, 0, 0, 0}},       {43, {51, 51, 51, 255}},    {0x23, {0, 255, 255, 255}},
    };
    // A step of 65 is one row of 64 plus one column, so the cases sit on the diagonal, where the
    // pixel index i * 64 + i is the same number.
    for(size_t i = 0; i < std::size(cases); ++i)
        block.tiles[i * 65].color = cases[i].first; // square (i, i)
    const TexturePtr texture = MinimapCasual::makeTexture(block);
    ASSERT_TRUE(texture);
    // The pixels are read from the image the texture still holds, so the check needs no upload to
    // the graphics card.
    const ImagePtr image = texture->getPendingImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(64, 64));
    for(size_t i = 0; i < std::size(cases); ++i) {
        const uint8_t* pixel = image->getPixelData() + (i * 64 + i) * 4;
        EXPECT_EQ((std::array<uint8_t, 4>{pixel[0], pixel[1], pixel[2], pixel[3]}), cases[i].second) << int(cases[i].first);
    }
}

TEST_F(MinimapCasualTest, ViewGeometryAtScaleFour)
{
    const Rect screen(Point(0, 0), Point(100, 100));
    const Position centre(1000, 1000, 7);
    // At 4 pixels per square about 25 squares fit. Half of 25, rounded down, is 12, so the left
    // edge is 1000 - 12 = 988. The rows come to one more and start at an offset of 1 pixel
    // although the top is 988 too, so the axes do not follow the same arithmetic.
    const MinimapView view = MinimapView::of(screen, centre, 4.0f);
    EXPECT_EQ(view.columns, 25);
    EXPECT_EQ(view.rows, 26);
    EXPECT_EQ(view.left, 988);
    EXPECT_EQ(view.top, 988);
    EXPECT_EQ(view.offX, 0);
    EXPECT_EQ(view.offY, 1);

    EXPECT_EQ(minimap.getTilePosition(Point(50, 50), screen, centre, 4.0f), centre);
    // The corner lies 12 squares before the centre: 5 - 12 = -7, which a 16-bit coordinate holds
    // as 65536 - 7 = 65529.
    EXPECT_EQ(minimap.getTilePosition(Point(0, 0), screen, Position(5, 5, 7), 4.0f), Position(65529, 65529, 7)) << "wraps";
    // An empty screen shows no square, and the answer is the invalid position, not one near the
    // centre.
    EXPECT_EQ(minimap.getTilePosition(Point(1, 1), Rect(), centre, 4.0f), Position(65535, 65535, 255));

    // A square on another floor than the centre's has no place on the screen and gets an empty
    // rectangle, as does any square on an empty screen.
    EXPECT_EQ(minimap.getTileRect(Position(1000, 1000, 6), screen, centre, 4.0f), Rect(0, 0, 0, 0));
    EXPECT_EQ(minimap.getTileRect(centre, Rect(), centre, 4.0f), Rect(0, 0, 0, 0));
}

TEST_F(MinimapCasualTest, DrawQueuesBlocksInsideOneClip)
{
    const Rect screen(Point(0, 0), Point(100, 100));
    // Block 0 on a view that reaches left of x = 0; a block with no colour; one far off.
    minimap.updateTile(Position(0, 100, 7), tileWith(Position(0, 100, 7), "G"));
    // A null tile's record has colour 255, so this block exists but has nothing to show.
    minimap.updateTile(Position(64, 100, 7), nullptr);
    minimap.updateTile(Position(5000, 100, 7), tileWith(Position(5000, 100, 7), "G"));
    const Position centre(5, 100, 7);

    minimap.draw(screen, centre, 4.0f, Color::white, "");
    DrawQueue& queue = *currentDrawQueue;
    // One item is the filled rectangle and the other is block 0. The colourless block and the one
    // at x 5000 queue nothing.
    ASSERT_EQ(queue.items.size(), 2u);
    const auto* fill = dynamic_cast<DrawQueueItemFilledRect*>(queue.items[0].get());
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->dest, screen);
    EXPECT_EQ(fill->color.a, 0.0f);
    const auto* item = dynamic_cast<DrawQueueItemTexturedRect*>(queue.items[1].get());
    ASSERT_TRUE(item);
    // left = 5 - 12 = -7: square 0 starts 7 squares in; row 64 starts 36 - 12 = ... above.
    const MinimapView view = MinimapView::of(screen, centre, 4.0f);
    EXPECT_EQ(item->dest.left(), 28);
    // The top is 100 - 12 = 88, so 88 % 64 = 24 rows of the block lie above the view, which is 96
    // pixels at scale 4 before the offset is taken off.
    EXPECT_EQ(item->dest.top(), -view.offY - (view.top % 64) * 4);
    EXPECT_EQ(item->dest.width(), 256);
    EXPECT_EQ(item->src, Rect(0, 0, 64, 64));
    EXPECT_TRUE(minimap.hasBlock(Position(64, 100, 7)));
    EXPECT_FALSE(minimap.getBlock(Position(64, 100, 7)).texture) << "an all-255 block keeps no texture";
    ASSERT_EQ(queue.conditions.size(), 1u);
    const auto* clip = dynamic_cast<DrawQueueConditionClip*>(queue.conditions[0].get());
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->rect, screen);
    EXPECT_EQ(clip->startIndex, 1u) << "the filled rectangle lies outside the clip";
    // The end index is one past the last clipped item, so the clip covers item 1 alone.
    EXPECT_EQ(clip->endIndex, 2u);

    // Through a program: texture coordinates of the same rectangles, and the ellipse's rectangle.
    currentDrawQueue = std::make_shared<DrawQueue>();
    minimap.draw(screen, centre, 4.0f, Color::white, "elipsify");
    ASSERT_EQ(currentDrawQueue->items.size(), 2u);
    const auto* coords = dynamic_cast<DrawQueueItemTextureCoords*>(currentDrawQueue->items[1].get());
    ASSERT_TRUE(coords);
    EXPECT_EQ(coords->shader, "elipsify");
    // Six vertices are two triangles, the one rectangle of the one visible block.
    EXPECT_EQ(coords->coords.vertexCount(), 6);
    // The rectangle is kept in shared draw state, outside the queued item, and drawing with this
    // program must set it to the whole screen, not to the block.
    EXPECT_EQ(MinimapDrawState::getElipsifyRect(), screen);

    // Nothing but the filled rectangle: too small a scale, a centre off the map; nothing at all for an invalid screen.
    for(const auto& [scale, at] : {std::pair{1.0f / 64.0f, centre}, std::pair{4.0f, Position(65535, 100, 7)},
                                   std::pair{4.0f, Position(5, 100, 16)}}) {
        // Each case needs its own queue, or the items of the case before would be counted too.
        currentDrawQueue = std::make_shared<DrawQueue>();
        minimap.draw(screen, at, scale, Color::white, "");
        EXPECT_EQ(currentDrawQueue->items.size(), 1u) << scale;
        EXPECT_TRUE(currentDrawQueue->conditions.empty());
    }
    currentDrawQueue = std::make_shared<DrawQueue>();
    minimap.draw(Rect(), centre, 4.0f, Color::white, "");
    EXPECT_TRUE(currentDrawQueue->items.empty());
}

} // namespace

namespace {

// Starts the global minimap manager, so that changes made through the global map reach the
// minimap's records without a direct updateTile call.
class MapMinimapTest : public MinimapCasualTest
{
protected:
    void SetUp() override
    {
        MinimapCasualTest::SetUp();
        // The file system has to be up before the manager starts, because its start looks for a
        // minimap folder. The teardown keeps the reverse order.
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        g_minimapManager.init(); // no minimap folder: the casual minimap alone
    }
    void TearDown() override
    {
        // Without minimaps, and the map answers from no record source again.
        MinimapManagerAccess::reset(g_minimapManager);
        g_map.setCentralPosition(Position());
        PHYSFS_deinit();
        MinimapCasualTest::TearDown();
    }
};

TEST_F(MapMinimapTest, TheMapReportsItemChangesOfSquares)
{
    const Position here(300, 400, 7);
    const TestThingPtr ground = newItem(Ground);
    g_map.addThing(ground, here, -1);
    EXPECT_EQ(*g_minimapManager.getTile(here), (MinimapTile{MinimapFlagSeen, 0x23, 15}));
    // The wall adds its flag and leaves the ground's colour and speed, because the record is made
    // from everything on the square.
    g_map.addThing(newItem(Wall), here, -1);
    EXPECT_EQ(g_minimapManager.copyTile(here), (MinimapTile{MinimapFlagSeen | MinimapFlagNoWalk, 0x23, 15}));

    // A creature changes nothing the minimap keeps.
    const Position there(301, 400, 7);
    g_map.addThing(newCreature(), there, -1);
    EXPECT_EQ(*g_minimapManager.getTile(there), Unseen);

    // With the ground gone the wall remains, so the square still counts as seen and not walkable.
    g_map.removeThing(ground);
    EXPECT_EQ(g_minimapManager.getTile(here)->flags, MinimapFlagSeen | MinimapFlagNoWalk);
    g_map.cleanTile(here);
    EXPECT_EQ(*g_minimapManager.getTile(here), (MinimapTile{MinimapFlagNoTile, 255, 1})) << "the square is bare now";

    // Feature 81: only the central floor's squares.
    writableFeatures().set(81, true);
    // The central floor is now 6, so the ground on floor 7 leaves no record while the one on floor
    // 6 does.
    g_map.setCentralPosition(Position(300, 400, 6));
    g_map.addThing(newItem(Ground), Position(310, 400, 7), -1);
    EXPECT_EQ(*g_minimapManager.getTile(Position(310, 400, 7)), Unseen);
    g_map.addThing(newItem(Ground), Position(310, 400, 6), -1);
    EXPECT_EQ(g_minimapManager.getTile(Position(310, 400, 6))->color, 0x23);
}

TEST_F(MapMinimapTest, PathQueriesReadTheRecordsOfSquaresTheMapLost)
{
    const Position wall(500, 500, 7), ground(501, 500, 7);
    g_map.addThing(newItem(Wall), wall, -1);
    g_map.addThing(newItem(Ground), ground, -1);
    g_map.addThing(newItem(NotPathable), ground, -1);
    // The map forgets the squares; the minimap keeps them.
    g_map.clean();
    // With no tile left on the map, the answers below can come only from the records.
    ASSERT_FALSE(g_map.getTile(wall));
    EXPECT_EQ(g_map.getMinimapColor(ground), 0x23);
    // The answer follows the not-pathable flag alone. The wall is not walkable but lacks that
    // flag, and so it answers true.
    EXPECT_FALSE(g_map.isPatchable(ground));
    EXPECT_TRUE(g_map.isPatchable(wall));
    EXPECT_EQ(copyMinimapRecord(wall), (MinimapTile{MinimapFlagSeen | MinimapFlagNoWalk, 255, 10}));
    // Comparing addresses shows that the reference is the manager's own record and not a copy.
    EXPECT_EQ(&getMinimapRecord(ground), g_minimapManager.getTile(ground));
}

} // namespace
