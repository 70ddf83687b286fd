#pragma once

// Things of every kind over a small generated thing-type file, for the tests
// of things, tiles and the map.

#include <client/things/creature.h>
#include <client/things/thing.h>
#include <client/things/thingtypemanager.h>

#include "thingtypesstate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace testthings {

// Item type ids of the generated file.
enum ItemTypeId : uint16_t {
    Ground = 100, // speed 150, minimap colour 0x123
    Border,       // minimap colour 0x45
    Wall,         // on bottom, blocks projectiles, not walkable
    Door,         // on top
    Splash,
    SplashGround, // a splash that is also a ground
    ForceUse,
    NotMoveable,
    IgnoreLook,
    Translucent,
    LensHelp,
    FullGround, // a ground that is full ground
    Common,
    NotPathable,
    Bottom,         // on bottom, nothing else
    DontHideGround, // a ground that does not hide the floors above
    Elevated,
    FullGroundItem, // full ground without being a ground
    SpeedlessGround, // a ground of speed 0
    LargeCorpse,     // a lying corpse of 2 x 2 tiles
    SecondCommon,    // a common item beside Common
    GlassGround      // a translucent ground
};

enum CreatureTypeId : uint16_t { PlainCreature = 1, OnTopCreature = 2 };
enum EffectTypeId : uint16_t { PlainEffect = 1, TopEffect = 2, SecondEffect = 3, ThirdEffect = 4 };
enum MissileTypeId : uint16_t { PlainMissile = 1 };

} // namespace testthings

// A thing of a chosen kind whose type comes from the generated file; it
// counts its appearances and disappearances and records its moves.
class TestThing : public Thing
{
public:
    enum Kind { Item, Creature, Player, LocalPlayer, Effect };

    TestThing(Kind kind, uint16_t typeId) : m_kind(kind), m_typeId(typeId) {}

    bool isItem() override { return m_kind == Item; }
    bool isEffect() override { return m_kind == Effect; }
    bool isCreature() override { return m_kind == Creature || m_kind == Player || m_kind == LocalPlayer; }
    bool isPlayer() override { return m_kind == Player || m_kind == LocalPlayer; }
    bool isLocalPlayer() override { return m_kind == LocalPlayer; }
    void setId(uint32_t id) override { m_id = id; }
    uint32_t getId() override { return m_id; }
    ThingTypePtr getThingType() override { return g_things.getThingType(m_typeId, category()); }
    ThingType* getRawThingType() override { return g_things.getRawThingType(m_typeId, category()).get(); }
    void onPositionChange(const Position& newPos, const Position& oldPos) override { moves.emplace_back(newPos, oldPos); }
    void onAppear(WorldMap&) override { ++appeared; }
    void onDisappear() override { ++disappeared; }

    int appeared = 0;
    int disappeared = 0;
    std::vector<std::pair<Position, Position>> moves;

private:
    ThingCategory category() const
    {
        switch(m_kind) {
            case Item: return ThingCategoryItem;
            case Effect: return ThingCategoryEffect;
            default: return ThingCategoryCreature;
        }
    }

    Kind m_kind;
    uint16_t m_typeId;
    uint32_t m_id = 0;
};

using TestThingPtr = stdext::shared_object_ptr<TestThing>;

inline TestThingPtr newItem(uint16_t type) { return stdext::make_shared_object<TestThing>(TestThing::Item, type); }
inline TestThingPtr newCreature(uint16_t type = testthings::PlainCreature)
{
    return stdext::make_shared_object<TestThing>(TestThing::Creature, type);
}
inline TestThingPtr newLocalPlayer() { return stdext::make_shared_object<TestThing>(TestThing::LocalPlayer, testthings::PlainCreature); }
inline TestThingPtr newEffect(uint16_t type, uint32_t id = 0)
{
    auto effect = stdext::make_shared_object<TestThing>(TestThing::Effect, type);
    effect->setId(id);
    return effect;
}

// A real creature that answers as the local player does.
class TestLocalPlayer : public Creature
{
public:
    bool isPlayer() override { return true; }
    bool isLocalPlayer() override { return true; }
};

// g_things holds the generated types at client version 860; the map is
// emptied and the game's version, features and tile events are reset after
// each test.
class WorldTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

private:
    ThingTypesState m_thingTypes;
};
