/*
 * Lets Lua scripts create ThingType objects; no instance methods are bound here.
 */
#include "luafunctions.h"

#include <client/things/thingtype.h>

#include <framework/lua/luainterface.h>

void clientlua::registerThingType()
{
    luabinder::registerClass<ThingType>()
        .function("create", [] { return stdext::make_shared_object<ThingType>(); });
}
