/*
 * Builds the world the map tests share: every test starts from the same aware range, and
 * afterwards the map's centre, its range and any posted events are settled, while the helpers put
 * creatures and grounds on the global map.
 */
#include "mapworld.h"

#include <client/map/tile.h>

#include <framework/core/eventdispatcher.h>

void MapWorldTest::SetUp()
{
    WorldTest::SetUp();
    useDefaultRange();
}

void MapWorldTest::TearDown()
{
    // Centre and range live in the global map, so values a test changed would otherwise carry over
    // into the next one.
    g_map.setCentralPosition(Position());
    g_map.setAwareRange(AwareRange{});
    g_dispatcher.poll();
    WorldTest::TearDown();
    // The creatures' posted disappearances run before the types go.
    g_dispatcher.poll();
}

CreaturePtr MapWorldTest::newCreature(uint32_t id, const std::string& name)
{
    CreaturePtr creature = stdext::make_shared_object<Creature>();
    creature->setId(id);
    if(!name.empty())
        creature->setName(name);
    return creature;
}

CreaturePtr MapWorldTest::placeCreature(uint32_t id, const Position& position, const std::string& name)
{
    CreaturePtr creature = newCreature(id, name);
    g_map.addCreature(creature);
    g_map.addThing(creature, position);
    return creature;
}

TilePtr MapWorldTest::placeGround(const Position& position)
{
    g_map.addThing(newItem(testthings::Ground), position);
    return g_map.getTile(position);
}
