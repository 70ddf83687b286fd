/*
 * Binds the world data to Lua in two forms. The plural functions publish one global manager each,
 * as a singleton under its C++ name, and the singular ones publish the classes of the objects
 * those managers deal with, with a create function. A manager is passed by address, so scripts act
 * on the very object the C++ code uses.
 */
#include "luafunctions.h"

#include <client/map/creaturemanager.h>
#include <client/map/creaturetype.h>
#include <client/map/house.h>
#include <client/map/housemanager.h>
#include <client/map/spawn.h>
#include <client/map/town.h>
#include <client/map/townmanager.h>
#include <client/things/luathingcasts.h>

#include <framework/lua/luainterface.h>

// Binds the manager, not the House class, which registerHouse handles; the two names differ by one
// letter.
void clientlua::registerHouses()
{
    luabinder::registerSingleton("g_houses", &g_houses)
        .method("clear", &HouseManager::clear)
        .method("load", &HouseManager::load)
        .method("save", &HouseManager::save)
        .method("getHouse", &HouseManager::getHouse)
        .method("getHouseByName", &HouseManager::getHouseByName)
        .method("addHouse", &HouseManager::addHouse)
        .method("removeHouse", &HouseManager::removeHouse)
        .method("getHouseList", &HouseManager::getHouseList)
        .method("filterHouses", &HouseManager::filterHouses)
        .method("sort", &HouseManager::sort);
}

// Unlike the houses, towns get no load, save or clear for scripts.
void clientlua::registerTowns()
{
    luabinder::registerSingleton("g_towns", &g_towns)
        .method("getTown", &TownManager::getTown)
        .method("getTownByName", &TownManager::getTownByName)
        .method("addTown", &TownManager::addTown)
        .method("removeTown", &TownManager::removeTown)
        .method("getTowns", &TownManager::getTowns)
        .method("sort", &TownManager::sort);
}

// Call order matters to scripts: loadSpawns only logs a warning and returns until loadMonsters has
// finished once, and loadNpcs does not count for that. A creature lookup that misses answers an
// empty type, whose name is the empty string, while getSpawn and getSpawnForPlacePos answer null.
// The loaders that take XML text instead of a file name, and terminate, are not bound.
void clientlua::registerCreatures()
{
    luabinder::registerSingleton("g_creatures", &g_creatures)
        .method("getCreatures", &CreatureManager::getCreatures)
        .method("getCreatureByName", &CreatureManager::getCreatureByName)
        .method("getCreatureByLook", &CreatureManager::getCreatureByLook)
        .method("getSpawn", &CreatureManager::getSpawn)
        .method("getSpawnForPlacePos", &CreatureManager::getSpawnForPlacePos)
        .method("addSpawn", &CreatureManager::addSpawn)
        .method("loadMonsters", &CreatureManager::loadMonsters)
        .method("loadNpcs", &CreatureManager::loadNpcs)
        .method("loadSingleCreature", &CreatureManager::loadSingleCreature)
        .method("loadSpawns", &CreatureManager::loadSpawns)
        .method("saveSpawns", &CreatureManager::saveSpawns)
        .method("isLoaded", &CreatureManager::isLoaded)
        .method("isSpawnLoaded", &CreatureManager::isSpawnLoaded)
        .method("clear", &CreatureManager::clear)
        .method("clearSpawns", &CreatureManager::clearSpawns)
        .method("getSpawns", &CreatureManager::getSpawns)
        .method("deleteSpawn", &CreatureManager::deleteSpawn);
}

// Doors can be added and removed, but these bindings offer no way to list them.
void clientlua::registerHouse()
{
    luabinder::registerClass<House>()
        .function("create", [] { return stdext::make_shared_object<House>(); })
        .method("setId", &House::setId)
        .method("getId", &House::getId)
        .method("setName", &House::setName)
        .method("getName", &House::getName)
        .method("setTownId", &House::setTownId)
        .method("getTownId", &House::getTownId)
        .method("setTile", &House::setTile)
        .method("getTile", &House::getTile)
        .method("setEntry", &House::setEntry)
        .method("getEntry", &House::getEntry)
        .method("addDoor", &House::addDoor)
        .method("removeDoor", &House::removeDoor)
        .method("removeDoorById", &House::removeDoorById)
        .method("setSize", &House::setSize)
        .method("getSize", &House::getSize)
        .method("setRent", &House::setRent)
        .method("getRent", &House::getRent);
}

// A spawn made with create is not in the list of g_creatures, so it is neither found by position
// nor saved. Scripts that want a listed spawn call addSpawn there, which creates and registers it
// in one step.
void clientlua::registerSpawn()
{
    luabinder::registerClass<Spawn>()
        .function("create", [] { return stdext::make_shared_object<Spawn>(); })
        .method("setRadius", &Spawn::setRadius)
        .method("getRadius", &Spawn::getRadius)
        .method("setCenterPos", &Spawn::setCenterPos)
        .method("getCenterPos", &Spawn::getCenterPos)
        .method("addCreature", &Spawn::addCreature)
        .method("removeCreature", &Spawn::removeCreature)
        .method("getCreatures", &Spawn::getCreatures);
}

// Each of the four values has both a setter and a getter.
void clientlua::registerTown()
{
    luabinder::registerClass<Town>()
        .function("create", [] { return stdext::make_shared_object<Town>(); })
        .method("setId", &Town::setId)
        .method("setName", &Town::setName)
        .method("setPos", &Town::setPos)
        .method("setTemplePos", &Town::setTemplePos)
        .method("getId", &Town::getId)
        .method("getName", &Town::getName)
        .method("getPos", &Town::getPos)
        .method("getTemplePos", &Town::getTemplePos);
}

// A type made with create is not found by the lookups of g_creatures, which search only the types
// read from files. Direction and race are left out here, though cast still copies the direction to
// the creature it makes.
void clientlua::registerCreatureType()
{
    luabinder::registerClass<CreatureType>()
        .function("create", [] { return stdext::make_shared_object<CreatureType>(); })
        .method("setName", &CreatureType::setName)
        .method("setOutfit", &CreatureType::setOutfit)
        .method("setSpawnTime", &CreatureType::setSpawnTime)
        .method("getName", &CreatureType::getName)
        .method("getOutfit", &CreatureType::getOutfit)
        .method("getSpawnTime", &CreatureType::getSpawnTime)
        .method("cast", &CreatureType::cast);
}
