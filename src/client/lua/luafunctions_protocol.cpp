#include "luafunctions.h"

#include <client/protocol/protocolgame.h>
#include <client/things/container.h>

#include <framework/lua/luainterface.h>

void clientlua::registerProtocolGame()
{
    luabinder::registerClass<ProtocolGame, Protocol>()
        .function("create", [] { return stdext::make_shared_object<ProtocolGame>(); });
}

void clientlua::registerContainer()
{
    luabinder::registerClass<Container>();
}
