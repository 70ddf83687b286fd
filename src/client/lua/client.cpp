/*
 * Fills the script engine with the game's API by running one registration step per owner. The
 * singleton tables and the global functions go first, then the classes. The steps return nothing
 * and take nothing, so their effect is the state they leave in the engine.
 */
#include "client.h"

#include "luafunctions.h"

Client g_client;

void Client::registerLuaFunctions()
{
    using namespace clientlua;
    registerThings();
    registerHouses();
    registerTowns();
    registerSprites();
    registerMap();
    registerCreatures();
    registerGame();
    registerHealthBars();
    registerMinimapManager();
    registerGlobalFunctions();

    // A class names its base when it is registered, so the base has to come first: registerThing
    // before registerCreature, registerCreature before registerPlayer, and registerPlayer before
    // registerLocalPlayer.
    registerProtocolGame();
    registerContainer();
    registerThing();
    registerHouse();
    registerSpawn();
    registerTown();
    registerCreatureType();
    registerCreature();
    registerItemType();
    registerThingType();
    registerItem();
    registerEffect();
    registerMissile();
    registerStaticText();
    registerAnimatedText();
    registerPlayer();
    registerNpc();
    registerMonster();
    registerLocalPlayer();
    registerTile();
    registerUIItem();
    registerUISprite();
    registerUICreature();
    registerUIMap();
    registerUIMinimap();
    registerUIProgressRect();
    registerUIGraph();
    registerUIMapAnchorLayout();
}
