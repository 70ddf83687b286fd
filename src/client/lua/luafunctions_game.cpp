#include "luafunctions.h"

#include <client/game/game.h>

#include <framework/lua/luainterface.h>

void clientlua::registerGame()
{
    luabinder::registerSingleton("g_game", &g_game);
}
