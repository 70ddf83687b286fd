/*
 * Registers the creature classes with the script engine. Creature alone gets a function of its
 * own; the classes below it are registered with just their base, which links them to the functions
 * of Creature and Thing.
 */
#include "luafunctions.h"

#include <client/things/localplayer.h>
#include <client/things/monster.h>
#include <client/things/npc.h>

#include <framework/lua/luainterface.h>

void clientlua::registerCreature()
{
    // create takes no object and hands the script a newly made shared Creature.
    luabinder::registerClass<Creature, Thing>()
        .function("create", [] { return stdext::make_shared_object<Creature>(); });
}

void clientlua::registerPlayer()
{
    luabinder::registerClass<Player, Creature>();
}

void clientlua::registerNpc()
{
    luabinder::registerClass<Npc, Creature>();
}

void clientlua::registerMonster()
{
    luabinder::registerClass<Monster, Creature>();
}

void clientlua::registerLocalPlayer()
{
    luabinder::registerClass<LocalPlayer, Player>();
}
