/*
 * Makes a set of game classes known to the script engine by class and base, without giving them
 * functions, and builds a g_sprites table whose functions act on the one sprite manager. The
 * classes come first and the table after them. Within each part order matters: a base before its
 * derived classes, and the table before the functions bound into it.
 */
#include "clientluafunctions.h"

#include <client/protocol/protocolgame.h>
#include <client/things/animatedtext.h>
#include <client/things/container.h>
#include <client/things/effect.h>
#include <client/things/item.h>
#include <client/things/localplayer.h>
#include <client/things/missile.h>
#include <client/things/monster.h>
#include <client/things/npc.h>
#include <client/things/spritemanager.h>
#include <client/things/statictext.h>

#include <framework/lua/luabinder.h>
#include <framework/lua/luainterface.h>

void registerClientLuaFunctions()
{
    // Object events need the class of the object known to the engine.
    luaInterface.registerClass<ProtocolGame, Protocol>();
    luaInterface.registerClass<Container>();
    // Thing is named as base by the creature, item, effect, missile and text classes below. The
    // longest chain runs Thing, Creature, Player, LocalPlayer, one link per call.
    luaInterface.registerClass<Thing>();
    luaInterface.registerClass<Creature, Thing>();
    luaInterface.registerClass<Monster, Creature>();
    luaInterface.registerClass<Npc, Creature>();
    luaInterface.registerClass<Player, Creature>();
    luaInterface.registerClass<LocalPlayer, Player>();
    // The local player's inventory events carry items.
    luaInterface.registerClass<Item, Thing>();
    // The map's events carry these.
    luaInterface.registerClass<Effect, Thing>();
    luaInterface.registerClass<Missile, Thing>();
    luaInterface.registerClass<AnimatedText, Thing>();
    luaInterface.registerClass<StaticText, Thing>();

    luaInterface.registerSingletonClass("g_sprites");
    // The address of the global manager is bound along with the member, so a script calls
    // g_sprites.loadSpr without supplying an object. The table name is repeated as a string in
    // each call and must match the registered one.
    luaInterface.bindSingletonFunction("g_sprites", "loadSpr", &SpriteManager::loadSpr, &g_sprites);
    luaInterface.bindSingletonFunction("g_sprites", "unload", &SpriteManager::unload, &g_sprites);
    luaInterface.bindSingletonFunction("g_sprites", "isLoaded", &SpriteManager::isLoaded, &g_sprites);
    luaInterface.bindSingletonFunction("g_sprites", "getSprSignature", &SpriteManager::getSprSignature, &g_sprites);
    luaInterface.bindSingletonFunction("g_sprites", "getSpritesCount", &SpriteManager::getSpritesCount, &g_sprites);
    luaInterface.bindSingletonFunction("g_sprites", "setHDMode", &SpriteManager::setHDMode, &g_sprites);
    luaInterface.bindSingletonFunction("g_sprites", "getOffsetFactor", &SpriteManager::getOffsetFactor, &g_sprites);
}
