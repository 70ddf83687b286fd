/*
 * Checks what things answer about stack order, position, marking and type, against the shared
 * session, map and type tables. Test things record the position changes they are told of, and a
 * plain subclass shows the answers of the base alone. The session version, the clock and the type
 * tables steer the results, so each test sets the one it needs before it asks.
 */
#include "client/support/testthings.h"
#include "framework/core/testclock.h"
#include "thingstest.h"

#include <client/map/map.h>
#include <client/map/thingplace.h>
#include <client/map/tile.h>
#include <client/things/creature.h>
#include <client/things/effect.h>
#include <client/things/item.h>
#include <client/things/sessionstate.h>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

using namespace testthings;

namespace {

using ThingTest = WorldTest;

// A thing that overrides nothing: the base answers for everything.
class PlainThing : public Thing
{
};

} // namespace

TEST_F(ThingTest, StackPriorityByTypeKindAndVersion)
{
    // The version matters for splashes: both types have priority 1 at 800, while at 801
    // SplashGround drops to 0, level with ground, and Splash rises to 5, level with common items.
    // A creature has 4, but one of an on-top type has 3, the same as a door.
    struct Case
    {
        int version;
        TestThing::Kind kind;
        uint16_t type;
        int priority;
    } cases[] = {
        {800, TestThing::Item, SplashGround, 1}, {801, TestThing::Item, SplashGround, 0},
        {800, TestThing::Item, Splash, 1},       {801, TestThing::Item, Splash, 5},
        {860, TestThing::Item, Ground, 0},       {860, TestThing::Item, Border, 1},
        {860, TestThing::Item, Wall, 2},         {860, TestThing::Item, Door, 3},
        {860, TestThing::Item, Common, 5},       {860, TestThing::Creature, PlainCreature, 4},
        {860, TestThing::Creature, OnTopCreature, 3}, {860, TestThing::Effect, PlainEffect, 5},
    };
    for(const Case& c : cases) {
        // Set before the question, as the priority depends on the version held by the session.
        g_session.clientVersion = c.version;
        TestThing thing(c.kind, c.type);
        EXPECT_EQ(thing.getStackPriority(), c.priority) << "version " << c.version << ", type " << c.type;
    }
}

TEST_F(ThingTest, SetPositionTellsOnlyChanges)
{
    const TestThingPtr thing = newItem(Common);
    EXPECT_FALSE(thing->getPosition().isValid());
    thing->setPosition(Position(10, 20, 7));
    thing->setPosition(Position(10, 20, 7));
    thing->setPosition(Position(11, 20, 7));
    // Three calls leave two records, since the second call repeats the position. Each record pairs
    // the new position with the old one, and the first old one is the default, invalid position.
    ASSERT_EQ(thing->moves.size(), 2u);
    EXPECT_EQ(thing->moves[0], std::make_pair(Position(10, 20, 7), Position()));
    EXPECT_EQ(thing->moves[1], std::make_pair(Position(11, 20, 7), Position(10, 20, 7)));
}

TEST_F(ThingTest, StackPositionInBelongingsAndOnTheMap)
{
    LogLines log;
    const TestThingPtr inventoryItem = newItem(Common);
    // Inventory and container positions answer without the map: an inventory item gives 0, a
    // container item the second number of its position, here 7. Neither logs anything.
    inventoryItem->setPosition(Position::inventoryPosition(3));
    EXPECT_EQ(thingplace::stackPosOf(*inventoryItem), 0);
    const TestThingPtr containerItem = newItem(Common);
    containerItem->setPosition(Position::containerPosition(3, 7));
    EXPECT_EQ(thingplace::stackPosOf(*containerItem), 7);
    EXPECT_EQ(log.lines().size(), 0u);

    // A creature at x 65535 is looked up on the map like any other thing.
    const TestThingPtr creature = newCreature();
    creature->setPosition(Position::containerPosition(3, 7));
    EXPECT_EQ(thingplace::stackPosOf(*creature), -1);
    const TestThingPtr nowhere = newItem(Common);
    nowhere->setPosition(Position(100, 100, 7));
    EXPECT_EQ(thingplace::stackPosOf(*nowhere), -1);
    // One line for the creature and one for the item, each looked up where the map has no tile.
    EXPECT_EQ(log.lines(), (std::vector<std::string>(2, "ERROR: got a thing with invalid stackpos\nat:\n\t[C++]: Thing::getStackPos")));

    g_map.addThing(newItem(Ground), Position(100, 100, 7));
    // The tile exists now, so the answer is still -1 but no error is logged; the count of two at
    // the end covers this.
    EXPECT_EQ(thingplace::stackPosOf(*nowhere), -1); // the tile does not hold it
    const TestThingPtr onTile = newItem(Common);
    g_map.addThing(newItem(Border), Position(100, 100, 7));
    g_map.addThing(onTile, Position(100, 100, 7));
    // Ground, border and common item have priorities 0, 1 and 5, so they stand at 0, 1 and 2.
    EXPECT_EQ(thingplace::stackPosOf(*onTile), 2);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(ThingTest, MarkPulsesOnTheClockAndClears)
{
    TestClock clock(5000);
    const TestThingPtr thing = newItem(Common);
    EXPECT_EQ(thing->getMarkedColor(), Color::white);
    thing->setMarked("#ff0000");
    for(const int64_t millis : {5000, 5250, 5500, 5999, 6700}) {
        clock.setMillis(millis);
        const Color color = thing->getMarkedColor();
        // The alpha swings between 0.6 and 0.1 with a period of one second: 0.6 at 5000, 0.35 at
        // 5250, 0.1 at 5500, 0.599 at 5999 and 0.3 at 6700.
        const float expected = std::abs(float(millis % 1000) - 500.0f) * 0.001f + 0.1f;
        EXPECT_FLOAT_EQ(color.a, expected) << millis;
        // Rebuilt without its alpha, as only the alpha pulses and the colour itself must stay red.
        EXPECT_EQ(Color(color.r, color.g, color.b), Color::red);
    }
    thing->setMarked("");
    EXPECT_FALSE(thing->isMarked());
    EXPECT_EQ(thing->getMarkedColor(), Color::white);
}

TEST_F(ThingTest, WithoutATypeEveryAttributeTestIsFalse)
{
    PlainThing thing;
    // Both getters fall back to the one shared null type, so the attribute tests below have an
    // object to ask and need no null check.
    EXPECT_EQ(thing.getThingType(), g_things.getNullThingType());
    EXPECT_EQ(thing.getRawThingType(), g_things.getNullThingType().get());
    const bool answers[] = {thing.isGround(), thing.isGroundBorder(), thing.isOnBottom(), thing.isOnTop(),
                            thing.isContainer(), thing.isForceUse(), thing.isMultiUse(), thing.isRotateable(),
                            thing.isNotMoveable(), thing.isPickupable(), thing.isIgnoreLook(), thing.isStackable(),
                            thing.isHookSouth(), thing.isTranslucent(), thing.isFullGround(), thing.isMarketable(),
                            thing.isUsable(), thing.isWrapable(), thing.isUnwrapable(), thing.isTopEffect(),
                            thing.isLyingCorpse()};
    for(const bool answer : answers)
        EXPECT_FALSE(answer);
    EXPECT_EQ(thing.getStackPriority(), 5);
    EXPECT_EQ(thing.getId(), 0u);
    EXPECT_FALSE(thingplace::tileOf(thing));
}

TEST_F(ThingTest, ThingsOutlivingTheTypeTablesAnswerTheNullType)
{
    // An item, an effect and a creature each get a type from the tables first, so that the lookups
    // after terminate have something to lose.
    const ItemPtr item = Item::create(Common, 1);
    const EffectPtr effect = stdext::make_shared_object<Effect>();
    effect->setId(PlainEffect);
    const CreaturePtr creature = stdext::make_shared_object<Creature>();
    Outfit outfit;
    outfit.type = PlainCreature;
    creature->setOutfit(outfit);
    g_map.addThing(item, Position(100, 100, 7));
    PlainThing plain;

    // The things outlive the tables from here on. Each lookup must yield the null type and not a
    // null or stale pointer, and both getters must agree on it.
    g_things.terminate();
    for(Thing* thing : std::initializer_list<Thing*>{item.get(), effect.get(), creature.get(), &plain}) {
        ThingType* type = thing->getRawThingType();
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(type->isNull());
        EXPECT_FALSE(thing->isGround());
        EXPECT_EQ(thing->getThingType().get(), type);
    }
    EXPECT_FALSE(item->isStackable());
    EXPECT_EQ(item->getStackPriority(), 5);
    // The map still drops what it holds.
    g_map.removeThing(item);
    // Passes whether the map dropped the emptied tile or kept it with nothing on it.
    EXPECT_FALSE(g_map.getTile(Position(100, 100, 7)) && !g_map.getTile(Position(100, 100, 7))->isEmpty());
}
