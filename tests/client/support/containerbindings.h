#pragma once

// The script API's own Container, Thing and Item rows, and "gameContainer(id)"
// for g_game's open container under an id (these tests' g_game is a table of
// event recorders).

#include <client/game/game.h>
#include <client/lua/luafunctions.h>
#include <client/things/luathingcasts.h>

#include <framework/lua/luainterface.h>

inline void bindContainerTestFunctions()
{
    clientlua::registerContainer();
    clientlua::registerThing();
    clientlua::registerItem();
    luaInterface.bindGlobalFunction("gameContainer", [](int id) { return g_game.getContainer(id); });
}
