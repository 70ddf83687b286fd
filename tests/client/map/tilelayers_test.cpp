/*
 * Draws single tiles layer by layer and checks which entries reach the draw queue, in which order
 * and at which pixel. Things are placed on the global map, then one helper runs the ground,
 * bottom, creature and top layers in that order and cuts the queue into a part for each. The
 * ground layer sets the tile's draw elevation back to zero and the bottom layer builds it up
 * again, so the order of the calls matters. Texts are drawn by a separate call, and the last
 * fixture draws a whole map view to show how neighbouring tiles are drawn over a large corpse.
 */
#include "framework/graphics/fontfixture.h"
#include "mapviewworld.h"

#include <client/map/lightview.h>
#include <client/map/map.h>
#include <client/things/effect.h>
#include <client/things/featureset.h>

#include <gtest/gtest.h>

#include <functional>

using namespace testthings;

namespace {

const Position here(100, 100, 7);
// The layers are told where to draw, so expected pixels follow from this point alone and not from
// the map position.
const Point dest(64, 64);

// These labels must equal the text the queue reader puts in Drawn::what, or every comparison below
// fails.
std::string item(uint16_t type) { return "item " + std::to_string(type); }
std::string creature(uint32_t id) { return "creature " + std::to_string(id); }
std::string effect(uint16_t type) { return "effect " + std::to_string(type); }

// Drops the positions, so a test of order compares plain strings; positions are checked separately
// where they matter.
std::vector<std::string> kinds(const std::vector<Drawn>& items)
{
    std::vector<std::string> out;
    for(const Drawn& entry : items)
        out.push_back(entry.what);
    return out;
}

using Strings = std::vector<std::string>;

class TileLayersTest : public MapViewTest
{
protected:
    // The four layers of one tile at dest, each into its own part of the queue.
    struct Layers
    {
        std::vector<Drawn> ground, bottom, creatures, top;
    };
    // Runs a full frame of one tile. Calling it again on the same tile is fine, because the ground
    // layer restarts the elevation and only entries added since the call are collected.
    Layers drawLayers(const TilePtr& tile, LightView* lightView = nullptr)
    {
        Layers layers;
        size_t start = queue().size();
        // Copies the entries from start to the end of the queue, then moves start there. Without
        // that move, each layer would also contain the entries of the layers before it.
        const auto take = [&](std::vector<Drawn>& into) {
            into = drawn(start);
            start = queue().size();
        };
        tile->drawGroundLayer(dest, lightView);
        take(layers.ground);
        tile->drawBottomLayer(dest, lightView);
        take(layers.bottom);
        tile->drawCreatureLayer(dest, lightView);
        take(layers.creatures);
        tile->drawTopLayer(dest, lightView);
        take(layers.top);
        return layers;
    }
};

} // namespace

TEST_F(TileLayersTest, GroundBorderAndWallPlacement)
{
    placeItem(Ground, here);
    placeItem(Border, here);
    placeItem(Wall, here);
    placeItem(Common, here);
    const TilePtr tile = g_map.getTile(here);

    Layers layers = drawLayers(tile);
    // Without feature 116 the wall belongs to the ground layer and the bottom layer holds just the
    // common item.
    EXPECT_EQ(kinds(layers.ground), (Strings{item(Ground), item(Border), item(Wall)}));
    EXPECT_EQ(kinds(layers.bottom), (Strings{item(Common)}));

    // The tile is not rebuilt after the switch, so the layer of a wall has to be chosen while
    // drawing. The wall now opens the bottom layer, still ahead of the common item.
    writableFeatures().set(116, true);
    layers = drawLayers(tile);
    EXPECT_EQ(kinds(layers.ground), (Strings{item(Ground), item(Border)}));
    EXPECT_EQ(kinds(layers.bottom), (Strings{item(Wall), item(Common)}));
    for(const Drawn& entry : layers.ground)
        EXPECT_EQ(entry.at, dest);
}

TEST_F(TileLayersTest, CommonItemsTopDownAndHiddenOnesSkipped)
{
    placeItem(Ground, here);
    placeItem(Common, here);
    const ItemPtr second = placeItem(SecondCommon, here); // goes below Common
    placeItem(Elevated, here);                             // and this below both
    const TilePtr tile = g_map.getTile(here);
    EXPECT_EQ(kinds(drawLayers(tile).bottom), (Strings{item(Common), item(SecondCommon), item(Elevated)}))
        << "the lowest common item is drawn last";

    // The item is hidden through its own pointer with no call on the tile, so the bottom layer
    // must look at the hidden state each time it draws.
    second->hide();
    EXPECT_EQ(kinds(drawLayers(tile).bottom), (Strings{item(Common), item(Elevated)}));
}

TEST_F(TileLayersTest, ElevationIsCappedAt24)
{
    // Drawn from the top down: four elevated items, then a plain one.
    placeItem(Ground, here);
    // The explicit stack positions 1 to 5 put the plain item directly above the ground. Since
    // drawing goes from the top down, it comes out last and shows the full elevation below it.
    placeItem(Common, here, 1);
    for(int i = 2; i <= 5; ++i)
        placeItem(Elevated, here, i);
    const TilePtr tile = g_map.getTile(here);
    const std::vector<Drawn> bottom = drawLayers(tile).bottom;
    ASSERT_EQ(bottom.size(), 5u);
    // An item is drawn at the elevation reached so far and then adds its own 8 pixels. The four
    // elevated ones land at 0, 8, 16 and 24; the last would raise the total to 32, but the cap
    // holds it at 24 for the plain item.
    const int raised[] = {0, 8, 16, 24, 24};
    for(size_t i = 0; i < bottom.size(); ++i)
        EXPECT_EQ(bottom[i].at, Point(dest.x - raised[i], dest.y - raised[i])) << bottom[i];
    EXPECT_EQ(tile->getDrawElevation(), 24);

    // The ground layer starts each frame from nothing.
    tile->drawGroundLayer(dest, nullptr);
    EXPECT_EQ(tile->getDrawElevation(), 0);
}

TEST_F(TileLayersTest, FillReplacesEverythingButTheTexts)
{
    placeItem(Ground, here);
    placeItem(Door, here);
    markedCreature(1, here);
    const TilePtr tile = g_map.getTile(here);
    tile->setText("label", Color::white);
    tile->getTextObject()->getCachedText().setFont(fontfixture::barFont());

    // A fill turns the whole tile into one entry in the ground layer. The ground, door and
    // creature stay on the tile but are not drawn, while drawTexts still adds the label.
    tile->setFill(Color::red);
    Layers layers = drawLayers(tile);
    ASSERT_EQ(layers.ground.size(), 1u);
    EXPECT_EQ(layers.ground[0].what, "fill");
    EXPECT_EQ(layers.ground[0].at, dest);
    EXPECT_TRUE(layers.bottom.empty() && layers.creatures.empty() && layers.top.empty());
    const size_t start = queue().size();
    tile->drawTexts(dest);
    EXPECT_EQ(kinds(drawn(start)), (Strings{"text"}));

    // Color::alpha counts as no fill, so the things come back without being placed again.
    tile->setFill(Color::alpha);
    layers = drawLayers(tile);
    EXPECT_EQ(kinds(layers.ground), (Strings{item(Ground)}));
    EXPECT_EQ(kinds(layers.creatures), (Strings{creature(1)}));
    EXPECT_EQ(kinds(layers.top), (Strings{creature(1), item(Door)})) << "the top layer draws the creatures again";
}

TEST_F(TileLayersTest, PerFrameCapsOfLevelFour)
{
    writableFeatures().set(121, true); // room for the ground and ten creatures
    placeItem(Ground, here);
    for(uint32_t id = 1; id <= 10; ++id)
        markedCreature(id, here);
    const TilePtr tile = g_map.getTile(here);
    const auto addEffect = [&](uint16_t type) {
        const EffectPtr e = Effect::create();
        e->setId(type);
        tile->addThing(e, -1);
    };
    // The first two effects take indices 0 and 1 and the 28 plain ones take 2 to 29. A cap at
    // three effects therefore shows as one plain, then the second, then the third.
    addEffect(ThirdEffect);
    addEffect(SecondEffect);
    for(int i = 0; i < 28; ++i)
        addEffect(PlainEffect);

    // Level 4 stops after three creatures in the creature layer and again after three in the top
    // layer, so the two layers count separately.
    setRenderLevel(4);
    Layers layers = drawLayers(tile);
    EXPECT_EQ(kinds(layers.creatures), (Strings{creature(1), creature(2), creature(3)}));
    EXPECT_EQ(kinds(layers.top), (Strings{creature(1), creature(2), creature(3), effect(PlainEffect), effect(SecondEffect),
                                          effect(ThirdEffect)}))
        << "effects 2, 1, 0: the front one last";

    // At level 0 all ten creatures are drawn, but effects still have a limit: 21 of the 30 appear.
    setRenderLevel(0);
    layers = drawLayers(tile);
    EXPECT_EQ(layers.creatures.size(), 10u);
    EXPECT_EQ(layers.top.size(), 10u + 21u) << "effects 20 down to 0";
}

// The creature layer skips the stack walk while no thing but items is on
// it: every edit of the stack must keep that exact.
TEST_F(TileLayersTest, StackCreaturesAfterEachKindOfEdit)
{
    const TilePtr tile = placeGround(here);
    // Returns the thing it was given, so that a test step can keep it and remove it later.
    const auto add = [&](const ThingPtr& thing, int stackPos = -1) {
        tile->addThing(thing, stackPos);
        return thing;
    };
    const auto newCreature = [](uint32_t id) {
        const CreaturePtr creature = stdext::make_shared_object<MarkedCreature>();
        creature->setId(id);
        return creature;
    };
    const auto common = [] { return Item::create(Common, 1); };

    // Ground, eight items and one creature make ten things, which fills the stack up to
    // Tile::MaxThings.
    for(int i = 0; i < 8; ++i)
        add(common());
    const ThingPtr first = add(newCreature(1));
    ASSERT_EQ(tile->stack().size(), size_t(Tile::MaxThings));
    // The creature is inserted one past the last slot and is pushed straight out again. Adding and
    // pushing out must balance, or the layer could later skip its walk while a creature is still
    // on the stack.
    const ThingPtr pushedOut = add(newCreature(2), Tile::MaxThings);
    ASSERT_EQ(tile->getThingStackPos(pushedOut), -1);
    EXPECT_EQ(kinds(drawLayers(tile).creatures), (Strings{creature(1)})) << "one pushed out of a full stack";

    // With its only creature gone the tile may skip the walk; the next addition has to bring the
    // walk back.
    tile->removeThing(first);
    EXPECT_TRUE(drawLayers(tile).creatures.empty());
    add(newCreature(3));
    EXPECT_EQ(kinds(drawLayers(tile).creatures), (Strings{creature(3)})) << "added after a removal";

    tile->clean();
    add(Item::create(Ground, 1));
    const ThingPtr fourth = add(newCreature(4));
    add(common());
    add(common());
    // The ground is at 0, the creature at 1 and the two items at 2 and 3. Dropping from 2 leaves
    // two things, and the creature must still be found.
    tile->dropQuietItemsFrom(2);
    ASSERT_EQ(tile->stack().size(), 2u);
    EXPECT_EQ(kinds(drawLayers(tile).creatures), (Strings{creature(4)})) << "added after a clean, items dropped above it";

    tile->removeThing(fourth);
    // Here the stack is emptied by another route than clean(), so it needs its own check that a
    // creature added afterwards is drawn.
    ASSERT_TRUE(tile->cleanWithoutScripts());
    add(newCreature(5));
    EXPECT_EQ(kinds(drawLayers(tile).creatures), (Strings{creature(5)})) << "added after a quiet clean";
}

TEST_F(TileLayersTest, AWalkingCreatureIsDrawnByTheTileItWalksOver)
{
    const Position west(99, 100, 7);
    const TilePtr from = placeGround(west);
    const TilePtr to = placeGround(here);
    const CreaturePtr walker = markedCreature(7, here);
    // The creature already stands on the target tile when the walk starts, so its stack and the
    // tile that draws it are different tiles.
    walker->walk(g_map, west, here);
    ASSERT_TRUE(walker->isWalking());
    ASSERT_EQ(walker->getWalkingTile(), from);

    EXPECT_TRUE(drawLayers(to).creatures.empty()) << "its own stack skips it while it walks";
    const Layers layers = drawLayers(from);
    ASSERT_EQ(kinds(layers.creatures), (Strings{creature(7)}));
    // The target is one square east of the drawing tile, (100 - 99) * 32 = 32 pixels to the right,
    // and in the same row.
    EXPECT_EQ(layers.creatures[0].at, Point(dest.x + 32, dest.y)) << "placed back on its own square";
}

TEST_F(TileLayersTest, TranslucentLightRecord)
{
    // Colour 120 and intensity 200 belong to the map's own light; finding them in the record below
    // shows that it was copied from there.
    g_map.setLight(Light{Point(), 120, 200, false});
    const Position below(100, 100, 8);
    placeGround(below);
    // The translucent item lies one floor above, at z 7, and marks the tile at z 8 underneath it.
    placeItem(Translucent, Position(100, 100, 7));
    const TilePtr tile = g_map.getTile(below);
    ASSERT_TRUE(tile->hasFlag(TILESTATE_TRANSLUCENT_LIGHT));

    LightView lights(nullptr, Size(18, 14), Rect(0, 0, 480, 352), Rect(32, 32, 480, 352), 215, 0);
    drawLayers(tile, &lights);
    drawLayers(tile, nullptr); // without a light view nothing is recorded
    ASSERT_EQ(lights.getLightSources().size(), 1u);
    const Light& light = lights.getLightSources()[0];
    // The light sits in the middle of the 32 pixel square: 64 + 16 = 80 in both directions.
    EXPECT_EQ(light.pos, Point(dest.x + 16, dest.y + 16));
    EXPECT_EQ(light.color, 120);
    EXPECT_EQ(light.intensity, 200);
    EXPECT_TRUE(light.tile);
}

TEST_F(TileLayersTest, TimerAndLabel)
{
    const TilePtr tile = placeGround(here);
    tile->setTimer(12500, Color::red);
    // The font is set before any rectangle is computed, because the size of the text decides where
    // its top left corner falls.
    tile->getTimerText()->getCachedText().setFont(fontfixture::barFont());
    // The bounds for the expected text position, rebuilt around each anchor. For dest they run
    // from (0, 0) to (127, 127).
    const auto around = [](const Point& p) { return Rect(Point(p.x - 64, p.y - 64), Point(p.x + 63, p.y + 63)); };

    tile->drawTexts(dest);
    EXPECT_EQ(tile->getTimerText()->getText(), "12.5");
    std::vector<Drawn> texts = drawn("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].at, tile->getTimerText()->getTextRect(dest, around(dest)).topLeft()) << "alone it sits on the anchor";

    tile->setText("label", Color::white);
    tile->getTextObject()->getCachedText().setFont(fontfixture::barFont());
    // The test clock moves by hand: 12500 - 100 = 12400 milliseconds are left, which reads as
    // 12.4.
    clock.advanceMillis(100);
    const size_t start = queue().size();
    tile->drawTexts(dest);
    EXPECT_EQ(tile->getTimerText()->getText(), "12.4");
    texts = drawn("text", start);
    ASSERT_EQ(texts.size(), 2u);
    // With both texts present they share the anchor: the timer moves 8 pixels up to y 56 and the
    // label 8 down to y 72. The timer is queued first.
    const Point above(dest.x, dest.y - 8), below(dest.x, dest.y + 8);
    EXPECT_EQ(texts[0].at, tile->getTimerText()->getTextRect(above, around(above)).topLeft());
    EXPECT_EQ(texts[1].at, tile->getTextObject()->getTextRect(below, around(below)).topLeft());

    // A timer that ran out leaves the label on the anchor.
    clock.advanceMillis(20000);
    const size_t late = queue().size();
    tile->drawTexts(dest);
    texts = drawn("text", late);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].at, tile->getTextObject()->getTextRect(dest, around(dest)).topLeft());
}

// Through the view: a 2 x 2 lying corpse on `here` overlaps the three squares up and left.
class LargeCorpseTest : public TileLayersTest
{
protected:
    void SetUp() override
    {
        TileLayersTest::SetUp();
        // Ids follow this order: creature 1 at the upper left, 2 above the corpse, 3 to its left.
        // The corpse's own square gets no creature.
        const Position squares[] = {Position(99, 99, 7), Position(100, 99, 7), Position(99, 100, 7), here};
        uint32_t id = 1;
        for(const Position& p : squares) {
            placeGround(p);
            if(p != here)
                markedCreature(id++, p);
        }
        placeItem(Door, Position(100, 99, 7));
        placeItem(LargeCorpse, here);
    }

    // Draws one frame with a fresh view and queue, so nothing from earlier drawing is counted.
    // Ground entries are left out, because the order under test is that of the corpse, creatures
    // and door.
    std::vector<std::string> frame()
    {
        const MapViewPtr view = newView(here);
        newQueue();
        view->drawMapBackground(Rect(0, 0, 480, 352), nullptr);
        Strings out;
        for(const Drawn& entry : drawn()) {
            if(entry.what != item(Ground))
                out.push_back(entry.what);
        }
        return out;
    }
};

TEST_F(LargeCorpseTest, NeighboursDrawOverTheCorpseOnce)
{
    // Each creature appears twice because the creature layer and the top layer both draw it. None
    // appears ahead of the corpse, so the neighbours are not drawn once before it and again after
    // it.
    EXPECT_EQ(frame(), (Strings{item(LargeCorpse), creature(1), creature(1), creature(3), creature(3), creature(2),
                                creature(2), item(Door)}));
    EXPECT_EQ(g_map.getTile(Position(99, 99, 7))->getRedrawCount(), 1);
    EXPECT_EQ(g_map.getTile(here)->getRedrawCount(), 0);
}

TEST_F(LargeCorpseTest, NoRedrawWithFeature117)
{
    // With the redraw off, the neighbours keep the same order among themselves but come before the
    // corpse, which then covers them.
    writableFeatures().set(117, true);
    EXPECT_EQ(frame(), (Strings{creature(1), creature(1), creature(3), creature(3), creature(2), creature(2), item(Door),
                                item(LargeCorpse)}));
}
