/*
 * Tests one map square: the order of its stack of things, the effects kept beside it, and the
 * answers about looking, using, moving and walking that are worked out from the stack. Many tests
 * spell a stack as letters, one per thing from the bottom up, and compare the answers with a
 * table. Test things count how often they were told to appear and disappear, and Lua handlers on
 * the tile write adds and removes to a list, so their order can be checked too. An event is
 * written when the handlers are set and the session's switch is on.
 */
#include "client/support/testthings.h"
#include "support/luarun.h"

#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/sessionstate.h>

#include <framework/ui/uiwidget.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace testthings;

namespace {

const Position here(100, 100, 7);

// One letter per thing of a fixture stack.
TestThingPtr thingOf(char letter)
{
    static const std::map<char, uint16_t> items = {
        {'G', Ground},     {'B', Border},     {'W', Wall},        {'D', Door},           {'S', Splash},
        {'F', ForceUse},   {'N', NotMoveable}, {'I', IgnoreLook}, {'X', Common},         {'P', NotPathable},
        {'O', Bottom},     {'H', DontHideGround}, {'U', FullGround}, {'Y', FullGroundItem}, {'E', Elevated},
    };
    if(letter == 'C')
        return newCreature();
    if(letter == 'L')
        return newLocalPlayer();
    return newItem(items.at(letter));
}

class TileTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        tile = stdext::make_shared_object<Tile>(here);
        runLuaChunk("events = {}");
    }
    void TearDown() override
    {
        runLuaChunk("events = nil");
        tile = nullptr;
        WorldTest::TearDown();
    }

    // The letters in this very order (explicit stack positions).
    void stack(const std::string& letters)
    {
        for(const char letter : letters)
            tile->addThing(thingOf(letter), tile->getThingCount());
    }
    int indexOf(const ThingPtr& thing) const { return thing ? tile->getThingStackPos(thing) : -1; }

    // The tile's script events append "add" or "remove" to the Lua list `events`.
    void listenToEvents()
    {
        for(const char* field : {"onAddThing", "onRemoveThing"}) {
            const std::string name = std::string(field) == "onAddThing" ? "add" : "remove";
            // The chunk returns a function, which the call leaves on the Lua stack for setField to
            // store on the tile. The function looks up the global `events` whenever it runs, so a
            // test may put a fresh table there at any time. The handlers belong to this one tile
            // and have to be set again after `tile` is replaced.
            luaInterface.loadBuffer("return function(tile, thing) events[#events + 1] = '" + name + "' end", "@/test.lua");
            luaInterface.call(0, 1);
            tile->setField(field);
        }
    }
    std::string events() { return runLuaChunk("return table.concat(events, ' ')"); }

    TilePtr tile;
};

} // namespace

TEST_F(TileTest, StackOrderOfCreaturesChangesAt854)
{
    for(const int version : {853, 854}) {
        g_session.clientVersion = version;
        tile = stdext::make_shared_object<Tile>(here);
        // The things arrive in mixed order with -1, which lets the tile choose: ground, border,
        // wall and door sort by kind, then come the creatures, then the common items with the
        // newest in front. From 854 on a new creature goes behind the older ones, before that in
        // front of them.
        const TestThingPtr itemA = newItem(Common), creatureA = newCreature(), door = newItem(Door), ground = newItem(Ground),
                           itemB = newItem(Common), wall = newItem(Wall), creatureB = newCreature(), border = newItem(Border);
        for(const TestThingPtr& thing : {itemA, creatureA, door, ground, itemB, wall, creatureB, border})
            tile->addThing(thing, -1);
        const std::vector<ThingPtr> creatures =
            version >= 854 ? std::vector<ThingPtr>{creatureA, creatureB} : std::vector<ThingPtr>{creatureB, creatureA};
        EXPECT_EQ(tile->getThings(), (std::vector<ThingPtr>{ground, border, wall, door, creatures[0], creatures[1], itemB, itemA}))
            << version;
        EXPECT_EQ(tile->getCreatures(), creatures);
        EXPECT_EQ(tile->getItems(), (std::vector<ThingPtr>{ground, border, wall, door, itemB, itemA}));
        EXPECT_EQ(tile->getGround(), ground);
        for(const TestThingPtr& thing : {itemA, creatureB, ground}) {
            EXPECT_EQ(thing->getPosition(), here);
            EXPECT_EQ(thing->appeared, 1);
        }
    }
}

TEST_F(TileTest, AppendAndExplicitStackPositions)
{
    g_session.clientVersion = 853;
    const TestThingPtr ground = newItem(Ground), creatureA = newCreature(), item = newItem(Common);
    for(const TestThingPtr& thing : {ground, creatureA, item})
        tile->addThing(thing, -1);
    const TestThingPtr creatureB = newCreature(), itemB = newItem(Common);
    tile->addThing(creatureB, -2); // after the creature already there, even before 854
    tile->addThing(itemB, -2);     // after the item already there
    EXPECT_EQ(tile->getThings(), (std::vector<ThingPtr>{ground, creatureA, creatureB, item, itemB}));
    const TestThingPtr chosen = newItem(Border);
    tile->addThing(chosen, 255); // 255 lets the tile choose
    EXPECT_EQ(tile->getThingStackPos(chosen), 1);

    const TilePtr small = stdext::make_shared_object<Tile>(here);
    const TestThingPtr first = newItem(Ground), second = newItem(Common), third = newItem(Door), bottom = newItem(Common);
    // Once two things are in the stack, position 3 is cut down to index 2. The common item then
    // goes in at 0, even below the ground, and moves the others up by one.
    small->addThing(first, -1);
    small->addThing(second, -1);
    small->addThing(third, 3);   // beyond the count: the top
    small->addThing(bottom, 0);  // explicit positions ignore the priorities
    EXPECT_EQ(small->getThings(), (std::vector<ThingPtr>{bottom, first, second, third}));
}

TEST_F(TileTest, TenThingLimitWithoutFeature121)
{
    listenToEvents();
    g_session.tileThingLuaCallback = true;
    stack("GXXXXXXXXX");
    ASSERT_EQ(tile->getThingCount(), 10);
    // The pointer is kept because this thing leaves the tile in the next step. The new item goes
    // in at 1, before the nine common items, which makes eleven things and drops the one now at
    // index 10; its removal is reported before the add.
    const ThingPtr top = tile->getThing(9);
    const TestThingPtr eleventh = newItem(Common);
    runLuaChunk("events = {}");
    tile->addThing(eleventh, -1); // goes to index 1 and pushes the top thing out
    EXPECT_EQ(tile->getThingCount(), 10);
    EXPECT_EQ(tile->getThingStackPos(eleventh), 1);
    EXPECT_EQ(tile->getThingStackPos(top), -1);
    EXPECT_EQ(static_cast<TestThing&>(*top).disappeared, 1);
    EXPECT_EQ(events(), "remove add");

    // Added at index 10 itself: it is removed at once and never appears.
    const TestThingPtr last = newItem(Common);
    runLuaChunk("events = {}");
    tile->addThing(last, 10);
    EXPECT_EQ(tile->getThingCount(), 10);
    EXPECT_EQ(tile->getThingStackPos(last), -1);
    EXPECT_EQ(last->appeared, 0);
    EXPECT_EQ(last->disappeared, 1);
    EXPECT_TRUE(last->moves.empty());
    EXPECT_EQ(events(), "remove");

    writableFeatures().set(121, true);
    tile->addThing(last, 10);
    EXPECT_EQ(tile->getThingCount(), 11);
    EXPECT_EQ(tile->getThingStackPos(last), 10);
    EXPECT_EQ(last->appeared, 1);
}

TEST_F(TileTest, EffectsStandBesideTheStack)
{
    stack("GX");
    // The effects arrive as plain, top, plain; the top effect moves to the front and the others
    // keep their order of arrival. The stack position passed with them plays no part, and the
    // second argument here is the id that getEffect searches for.
    const TestThingPtr plain = newEffect(PlainEffect, 7), top = newEffect(TopEffect, 9), later = newEffect(PlainEffect, 8);
    for(const TestThingPtr& effect : {plain, top, later})
        tile->addThing(effect, 1);
    EXPECT_EQ(tile->getEffects(), (std::vector<ThingPtr>{top, plain, later}));
    EXPECT_EQ(tile->getThings().size(), 2u);
    EXPECT_EQ(tile->getThingCount(), 5);
    EXPECT_EQ(tile->getThingStackPos(top), -1);
    EXPECT_EQ(tile->getEffect(8), later);
    EXPECT_FALSE(tile->getEffect(5));
    EXPECT_EQ(top->getPosition(), here);
    EXPECT_EQ(top->appeared, 1);

    EXPECT_TRUE(tile->removeThing(plain));
    EXPECT_EQ(tile->getEffects(), (std::vector<ThingPtr>{top, later}));
    tile->clean();
    EXPECT_TRUE(tile->isEmpty());
    EXPECT_EQ(tile->getEffects().size(), 2u);
}

// The queries part ways on small differences. In GSC the splash at 1 is the top thing and the
// ground at 0 the one to use, while the multi-use query picks the creature at 2. In GNX the fixed
// item at 1 makes the move query fall back to the ground at 0. In GLC the other creature is
// preferred to the local player, who is the top creature in GL for lack of another.
TEST_F(TileTest, TopThingQueries)
{
    // Indexes answered by getTopThing, getTopLookThing, getTopUseThing,
    // getTopMoveThing, getTopMultiUseThing, getTopUseWithCreature and
    // getTopCreature (-1: null).
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"", {-1, -1, -1, -1, -1, -1, -1}},
        {"GSC", {1, 1, 0, 1, 2, 2, 2}},
        {"GNX", {1, 1, 1, 0, 1, 1, -1}},
        {"GBFXC", {2, 2, 2, 2, 4, 4, 4}},
        {"GSX", {1, 1, 2, 1, 0, 0, -1}},
        {"GI", {1, 0, 1, 1, 1, 1, -1}},
        {"GWD", {2, 0, 2, 0, 2, 2, -1}},
        {"GLC", {2, 1, 0, 1, 2, 2, 2}},
        {"GL", {1, 1, 0, 1, 1, 1, 1}},
        {"GFC", {1, 1, 1, 1, 2, 2, 2}},
    };
    for(const auto& [letters, expected] : cases) {
        tile = stdext::make_shared_object<Tile>(here);
        stack(letters);
        const std::vector<int> answers = {indexOf(tile->getTopThing()),          indexOf(tile->getTopLookThing()),
                                          indexOf(tile->getTopUseThing()),       indexOf(tile->getTopMoveThing()),
                                          indexOf(tile->getTopMultiUseThing()),  indexOf(tile->getTopUseWithCreature()),
                                          indexOf(tile->getTopCreature())};
        EXPECT_EQ(answers, expected) << letters;
    }

    // A creature that stands elsewhere is not a use-with target of this tile.
    tile = stdext::make_shared_object<Tile>(here);
    stack("GCX");
    // The creature stays in this tile's stack while its own position names the neighbour square,
    // so the use-with query passes over it, first to the item at 2 and in the next stack to the
    // ground at 0.
    tile->getThing(1)->setPosition(Position(101, 100, 7));
    EXPECT_EQ(indexOf(tile->getTopUseWithCreature()), 2);
    tile = stdext::make_shared_object<Tile>(here);
    stack("GC");
    tile->getThing(1)->setPosition(Position(101, 100, 7));
    EXPECT_EQ(indexOf(tile->getTopUseWithCreature()), 0);
}

// With no creature drawn under the point, GSC gives the splash at 1 to the look query and the
// ground at 0 to the multi-use query, where getTopMultiUseThing picks the creature at 2. In GC
// both give the ground.
TEST_F(TileTest, TopThingQueriesAtAPointWithoutACreatureThere)
{
    // Indexes answered by getTopLookThingEx and getTopMultiUseThingEx when no
    // drawn creature covers the point (-1: null).
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"", {-1, -1}},     {"GSC", {1, 0}}, {"GC", {0, 0}},  {"GFC", {1, 1}},
        {"GWD", {0, 2}},    {"GIX", {2, 1}}, {"GCX", {2, 2}}, {"GCS", {2, 1}},
    };
    for(const auto& [letters, expected] : cases) {
        tile = g_map.createTile(here);
        stack(letters);
        const std::vector<int> answers = {indexOf(tile->getTopLookThingEx(Point(5, 5))),
                                          indexOf(tile->getTopMultiUseThingEx(Point(5, 5)))};
        EXPECT_EQ(answers, expected) << letters;
    }
}

// Ground counts when it lies at the bottom: G is walkable, while XG, with the same ground at index
// 1, is not walkable and does not hide the floors above. An empty tile is pathable and yet not
// walkable, so isPathable alone says nothing about ground. In GC the creature is all that blocks,
// as the second answer shows, and the local player in GL does not block at all.
TEST_F(TileTest, SquareTests)
{
    // walkable, walkable ignoring creatures, pathable, full ground, fully
    // opaque, look possible, clickable, hides floors (free view), hides
    // floors, blocking creature.
    const std::pair<const char*, std::vector<bool>> cases[] = {
        {"", {false, false, true, false, false, true, false, false, false, false}},
        {"X", {false, false, true, false, false, true, false, false, false, false}},
        {"G", {true, true, true, false, false, true, true, true, true, false}},
        {"GC", {false, true, true, false, false, true, true, true, true, true}},
        {"GL", {true, true, true, false, false, true, true, true, true, false}},
        {"GW", {false, false, true, false, false, false, true, true, true, false}},
        {"W", {false, false, true, false, false, false, true, true, true, false}},
        {"O", {false, false, true, false, false, true, true, true, false, false}},
        {"U", {true, true, true, true, true, true, true, true, true, false}},
        {"Y", {false, false, true, false, true, true, false, false, false, false}},
        {"H", {true, true, true, false, false, true, true, false, false, false}},
        {"GP", {true, true, false, false, false, true, true, true, true, false}},
        {"XG", {false, false, true, false, false, true, true, false, false, false}},
    };
    for(const auto& [letters, expected] : cases) {
        tile = stdext::make_shared_object<Tile>(here);
        stack(letters);
        const std::vector<bool> answers = {tile->isWalkable(),      tile->isWalkable(true),     tile->isPathable(),
                                           tile->isFullGround(),    tile->isFullyOpaque(),      tile->isLookPossible(),
                                           tile->isClickable(),     tile->hidesFloorsAbove(true), tile->hidesFloorsAbove(false),
                                           tile->hasBlockingCreature()};
        EXPECT_EQ(answers, expected) << letters;
        EXPECT_EQ(tile->isBlockingProjectile(), !tile->isLookPossible());
    }
}

TEST_F(TileTest, TranslucentThingsOnFloor7LightFloor8)
{
    const Position upper(50, 60, 7), lower(50, 60, 8);
    const TilePtr& floor7 = g_map.getOrCreateTile(upper);
    floor7->addThing(newItem(LensHelp), -1); // not translucent itself: nothing updates
    EXPECT_FALSE(g_map.getTile(lower));
    // Adding the glass marks the tile below, which is created on the way. The mark is cleared when
    // a translucent thing itself is removed and nothing left on floor 7 lets light through, as at
    // the end with the glass alone.
    const TestThingPtr glass = newItem(Translucent);
    floor7->addThing(glass, -1);
    ASSERT_TRUE(g_map.getTile(lower));
    EXPECT_TRUE(g_map.getTile(lower)->hasFlag(TILESTATE_TRANSLUCENT_LIGHT));
    floor7->removeThing(glass); // the lens help still lets light through
    EXPECT_TRUE(g_map.getTile(lower)->hasFlag(TILESTATE_TRANSLUCENT_LIGHT));
    floor7->clean();
    EXPECT_TRUE(g_map.getTile(lower)->hasFlag(TILESTATE_TRANSLUCENT_LIGHT)); // the lens help's removal updates nothing
    floor7->addThing(glass, -1);
    floor7->removeThing(glass);
    EXPECT_FALSE(g_map.getTile(lower)->hasFlag(TILESTATE_TRANSLUCENT_LIGHT));

    for(const int16_t z : {6, 8}) {
        const TilePtr& other = g_map.getOrCreateTile(Position(10, 10, z));
        other->addThing(newItem(Translucent), -1);
        EXPECT_FALSE(g_map.getTile(Position(10, 10, int16_t(z + 1))));
    }
}

// Without ground at the bottom the speed is 100 and the colour 255, and XG counts as such a tile.
// In GBX the border at 1 paints over the ground, 0x45 instead of 0x23; in GXB a common item lies
// under the border and the ground's colour stays.
TEST_F(TileTest, GroundSpeedMinimapColourAndElevation)
{
    const std::tuple<const char*, int, int> cases[] = {
        // letters, ground speed, minimap colour byte
        {"", 100, 255}, {"X", 100, 255}, {"G", 150, 0x23}, {"GBX", 150, 0x45}, {"GXB", 150, 0x23}, {"XG", 100, 255},
        {"U", 120, 255},
    };
    for(const auto& [letters, speed, colour] : cases) {
        tile = stdext::make_shared_object<Tile>(here);
        stack(letters);
        EXPECT_EQ(tile->getGroundSpeed(), speed) << letters;
        EXPECT_EQ(tile->getMinimapColorByte(), colour) << letters;
    }
    // Ground of speed 0 put at the bottom gives 0 and not the 100 of a tile without ground. Values
    // set on the tile then win over those of its things.
    tile->addThing(newItem(SpeedlessGround), 0);
    EXPECT_EQ(tile->getGroundSpeed(), 0);
    tile->setSpeed(250);
    tile->overwriteMinimapColor(12);
    EXPECT_EQ(tile->getGroundSpeed(), 250);
    EXPECT_EQ(tile->getMinimapColorByte(), 12);

    tile = stdext::make_shared_object<Tile>(here);
    stack("GEXE");
    EXPECT_EQ(tile->getElevation(), 2);
    EXPECT_TRUE(tile->hasElevation(2));
    EXPECT_FALSE(tile->hasElevation(3));
}

TEST_F(TileTest, FlagsHouseFillAndWidget)
{
    // 0x41 with 0x100 added is 0x141, and taking off 0x1 leaves 0x140. hasFlag wants every bit of
    // its argument, so 0x141 fails for the missing 0x1.
    tile->setFlags(0x41);
    tile->setFlag(0x100);
    tile->remFlag(0x1);
    EXPECT_EQ(tile->getFlags(), 0x140u);
    EXPECT_TRUE(tile->hasFlag(0x140));
    EXPECT_FALSE(tile->hasFlag(0x141));
    EXPECT_FALSE(tile->isHouseTile()); // the flag without a house id
    tile->setHouseId(7);
    EXPECT_TRUE(tile->isHouseTile());
    tile->remFlag(TILESTATE_HOUSE);
    EXPECT_FALSE(tile->isHouseTile());

    EXPECT_EQ(tile->getFill(), Color::alpha);
    tile->setFill(Color::red);
    EXPECT_EQ(tile->getFill(), Color::red);

    const UIWidgetPtr first = stdext::make_shared_object<UIWidget>(), second = stdext::make_shared_object<UIWidget>();
    tile->setWidget(first);
    tile->setWidget(second); // the first is only released
    EXPECT_FALSE(first->isDestroyed());
    stack("GX");
    // Cleaning destroys the attached widget as well as emptying the stack, unlike setWidget, which
    // leaves the replaced one alive; `first` can therefore be attached again below.
    tile->clean();
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_FALSE(tile->getWidget());
    EXPECT_TRUE(tile->isEmpty());
    tile->setWidget(first);
    tile->removeWidget();
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_FALSE(tile->getWidget());
}

TEST_F(TileTest, ScriptEventsOnlyWhileEnabled)
{
    listenToEvents();
    const TestThingPtr item = newItem(Common), stranger = newItem(Common);
    tile->addThing(item, -1);
    tile->removeThing(item);
    EXPECT_EQ(events(), "");

    g_session.tileThingLuaCallback = true;
    tile->addThing(item, -1);
    tile->addThing(newEffect(PlainEffect), -1);
    EXPECT_FALSE(tile->removeThing(stranger)); // not there: no event, still told to disappear
    EXPECT_EQ(stranger->disappeared, 1);
    EXPECT_TRUE(tile->removeThing(item));
    tile->addThing(nullptr, -1);
    EXPECT_FALSE(tile->removeThing(nullptr));
    // The three words stand for the item, the effect and the removal of the item. The stranger and
    // the two null calls add nothing.
    EXPECT_EQ(events(), "add add remove");
}

// The moved add and the clean of a stack of items take a shorter way without
// callbacks: both must keep the order, the notices and the events of the plain way.
TEST_F(TileTest, MovedAddsAndItemCleansMatchThePlainWay)
{
    listenToEvents();
    for(const bool callbacks : {false, true}) {
        SCOPED_TRACE(callbacks);
        g_session.tileThingLuaCallback = callbacks;
        runLuaChunk("events = {}");
        stack("GXXXXXXXX");
        const TestThingPtr kept = newItem(Common), creature = newCreature(), dropped = newItem(Common);
        ThingPtr moved = kept;
        // Nine things stand in the stack; the moved item goes to 1, and the creature then takes 1
        // itself, so the item ends at 2. The creature is the eleventh thing and pushes out the top
        // one. Moving a copy keeps `kept` and `dropped` usable for the checks.
        tile->addMovedThing(std::move(moved), 1);
        tile->addMovedThing(ThingPtr(creature), -1); // a creature takes the plain way, below the items
        ThingPtr last = dropped;
        tile->addMovedThing(std::move(last), 10); // pushed out at once
        EXPECT_EQ(tile->getThingStackPos(kept), 2);
        EXPECT_EQ(kept->getPosition(), here);
        EXPECT_EQ(kept->appeared, 1);
        EXPECT_EQ(creature->appeared, 1);
        EXPECT_EQ(tile->getThingStackPos(dropped), -1);
        EXPECT_EQ(dropped->appeared, 0);
        EXPECT_EQ(dropped->disappeared, 1);
        EXPECT_EQ(tile->getThingCount(), 10);
        tile->addMovedThing(nullptr, -1);

        // Items only: each told to disappear, in stack order, the effects kept.
        tile->removeThing(creature);
        tile->addThing(newEffect(PlainEffect), -1);
        const std::vector<ThingPtr> items = tile->getThings();
        tile->clean();
        EXPECT_TRUE(tile->isEmpty());
        EXPECT_EQ(tile->getEffects().size(), 1u);
        for(const ThingPtr& item : items)
            EXPECT_EQ(static_cast<TestThing&>(*item).disappeared, 1);
        // The ten adds are the nine letters and `kept`; the next remove and add are the creature
        // pushing out the top item; the two removes are `dropped` and the creature; the last add
        // is the effect. One remove for each of the nine items follows.
        std::string expected = "add add add add add add add add add add remove add remove remove add";
        for(size_t i = 0; i < items.size(); ++i)
            expected += " remove";
        EXPECT_EQ(events(), callbacks ? expected : "");
        // The next round needs an empty tile, and the handlers stay with the old one.
        tile = stdext::make_shared_object<Tile>(here);
        listenToEvents();
    }
}
