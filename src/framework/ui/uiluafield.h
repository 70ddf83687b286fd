#pragma once

#include <framework/lua/luainterface.h>

#include <string>

// Raises a script event whose results are not used.
template<class... T>
void raiseLuaField(LuaObject& object, const std::string& field, const T&... args)
{
    luaInterface.pop(object.callLuaField(field, args...));
}
