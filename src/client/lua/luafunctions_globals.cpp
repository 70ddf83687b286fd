#include "luafunctions.h"

#include <client/things/luathingcasts.h>
#include <client/things/position.h>

#include <framework/lua/luainterface.h>
#include <framework/stdext/color.h>

void clientlua::registerGlobalFunctions()
{
    luaInterface.bindGlobalFunction("getOutfitColor", &getOutfitColor);
    luaInterface.bindGlobalFunction("getAngleFromPos", &getAngleFromPos);
    luaInterface.bindGlobalFunction("getDirectionFromPos", &getDirectionFromPos);
}
