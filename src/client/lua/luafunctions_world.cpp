#include "luafunctions.h"

#include <client/map/creaturemanager.h>
#include <client/map/creaturetype.h>
#include <client/map/house.h>
#include <client/map/housemanager.h>
#include <client/map/spawn.h>
#include <client/map/town.h>
#include <client/map/townmanager.h>

#include <framework/lua/luainterface.h>

void clientlua::registerHouses()
{
    luabinder::registerSingleton("g_houses", &g_houses);
}

void clientlua::registerTowns()
{
    luabinder::registerSingleton("g_towns", &g_towns);
}

void clientlua::registerCreatures()
{
    luabinder::registerSingleton("g_creatures", &g_creatures);
}

void clientlua::registerHouse()
{
    luabinder::registerClass<House>()
        .function("create", [] { return stdext::make_shared_object<House>(); });
}

void clientlua::registerSpawn()
{
    luabinder::registerClass<Spawn>()
        .function("create", [] { return stdext::make_shared_object<Spawn>(); });
}

void clientlua::registerTown()
{
    luabinder::registerClass<Town>()
        .function("create", [] { return stdext::make_shared_object<Town>(); });
}

void clientlua::registerCreatureType()
{
    luabinder::registerClass<CreatureType>()
        .function("create", [] { return stdext::make_shared_object<CreatureType>(); });
}
