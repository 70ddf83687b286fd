/*
 * Makes the Tile class known to Lua, without a create function or methods.
 */
#include "luafunctions.h"

#include <client/map/tile.h>

#include <framework/lua/luainterface.h>

void clientlua::registerTile()
{
    luabinder::registerClass<Tile>();
}
