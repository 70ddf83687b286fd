#pragma once

// Creatures over a small generated thing-type file, on the test clock, with
// Lua handlers that record the events a creature raises.

#include "framework/core/testclock.h"

#include <client/things/creature.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace creaturetest {

// Creature type ids of the generated file.
enum CreatureTypeId : int32_t {
    Plain = 1,       // displacement (8, 4), one phase
    Walker = 2,      // five phases with an animation record
    ShortWalker = 3, // three phases with an animation record
    Mount = 4,       // displacement (16, 12), two phases
    CreatureTypeCount = 5
};
// Item type ids.
enum ItemTypeId : uint16_t { Ground = 100, SpeedlessGround = 101, Common = 102, ItemTypeCount = 103 };
constexpr int EffectTypeCount = 14; // effect 13 is the invisible look

} // namespace creaturetest

// A creature whose kind and walking flags a test chooses (the players' differ).
class TestWalker : public Creature
{
public:
    bool isServerWalking() override { return serverWalking; }
    bool isLocalPlayer() override { return localPlayer; }
    bool isPlayer() override { return player || localPlayer; }
    const ScheduledEventPtr& walkUpdate() const { return m_walkUpdateEvent; }

    bool serverWalking = true;
    bool localPlayer = false;
    bool player = false;
};

class CreatureTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The sprite size S the sprite manager reports from now on.
    static void useSpriteSize(int size);
    // Records every call of these Lua fields of the creature, in order.
    static void record(Creature& creature, std::initializer_list<const char*> events);
    // "name(arg,arg) name(...)" since the last call; positions read (x,y,z),
    // outfits type/auxType, lists {a,b}, objects the name given with nameObject.
    static void nameObject(const std::string& name, const LuaObjectPtr& object);
    static std::string events();
    // Advances the clock and runs what became due.
    void advance(int64_t millis);
    static void poll();

    // A creature of a look type, with its events recorded.
    static CreaturePtr newCreature(int32_t lookType = creaturetest::Plain);

    std::unique_ptr<TestClock> m_clock;
};
