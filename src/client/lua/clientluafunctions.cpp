#include "clientluafunctions.h"

#include <client/protocol/protocolgame.h>

#include <framework/lua/luainterface.h>

void registerClientLuaFunctions()
{
    // Object events need the class of the object known to the engine.
    luaInterface.registerClass<ProtocolGame, Protocol>();
}
