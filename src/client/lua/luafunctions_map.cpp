#include "luafunctions.h"

#include <client/map/map.h>
#include <client/map/minimapmanager.h>

#include <framework/lua/luainterface.h>

void clientlua::registerMap()
{
    luabinder::registerSingleton("g_map", &g_map);
}
