#pragma once

// The map tests' world: the generated types of testthings, the map's
// awareness at its start-up values, and creatures that are real ones.

#include "client/support/testthings.h"

#include <client/map/map.h>
#include <client/things/creature.h>

#include <cstddef>
#include <string>

// A creature that answers as a player does.
class TestPlayer : public Creature
{
public:
    bool isPlayer() override { return true; }
};

// What the map keeps that no operation reports, for tests.
class MapStateAccess
{
public:
    static size_t blockCount(const Map& map, int floor) { return map.m_floors[size_t(floor)].blocks().size(); }
};

class MapWorldTest : public WorldTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The start-up range: top 8, right 11, bottom 9, left 10.
    static void useDefaultRange() { g_map.setAwareRange(AwareRange{8, 11, 9, 10}); }
    static CreaturePtr newCreature(uint32_t id, const std::string& name = {});
    // A creature with that id and name placed on a tile at the position.
    static CreaturePtr placeCreature(uint32_t id, const Position& position, const std::string& name = {});
    // A tile with a ground at the position.
    static TilePtr placeGround(const Position& position);
};
