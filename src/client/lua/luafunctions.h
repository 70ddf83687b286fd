#pragma once

#include <framework/lua/luabinder.h>

// One registration step per owner of the game's script API, in the order
// Client::registerLuaFunctions calls them. Each is one chain in its owner
// group's luafunctions_*.cpp.
namespace clientlua {

// The object a bound free function is called on; a nil or foreign one raises
// the error a bound member raises.
template<class Ptr>
const Ptr& checked(const Ptr& object)
{
    if(!object)
        luabinder::throw_nil_object();
    return object;
}

// singleton tables
void registerThings();
void registerHouses();
void registerTowns();
void registerSprites();
void registerMap();
void registerCreatures();
void registerGame();
void registerHealthBars();
void registerMinimapManager();
// getOutfitColor, getAngleFromPos, getDirectionFromPos
void registerGlobalFunctions();

// classes, each after its base
void registerProtocolGame();
void registerContainer();
void registerThing();
void registerHouse();
void registerSpawn();
void registerTown();
void registerCreatureType();
void registerCreature();
void registerItemType();
void registerThingType();
void registerItem();
void registerEffect();
void registerMissile();
void registerStaticText();
void registerAnimatedText();
void registerPlayer();
void registerNpc();
void registerMonster();
void registerLocalPlayer();
void registerTile();
void registerUIItem();
void registerUISprite();
void registerUICreature();
void registerUIMap();
void registerUIMinimap();
void registerUIProgressRect();
void registerUIGraph();
void registerUIMapAnchorLayout();

} // namespace clientlua
