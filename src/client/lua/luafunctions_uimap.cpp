/*
 * Exposes UIMap to Lua as a UIWidget class that scripts can create.
 */
#include "luafunctions.h"

#include <client/ui/uimap.h>

#include <framework/lua/luainterface.h>

void clientlua::registerUIMap()
{
    luabinder::registerClass<UIMap, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UIMap>(); });
}
