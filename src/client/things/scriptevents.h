#pragma once

// The one way the game side tells scripts what happened: the field `field`
// of the game's script global (or of an object) is called with the arguments,
// timed under the "global:field" key, and whatever it returns is dropped.

#include "luatuplelist.h"

#include <framework/lua/luainterface.h>

#include <string>

// Nothing is raised while no script engine runs.
inline bool scriptsRunning() { return luaInterface.getLuaState() != nullptr; }

template<class... T>
void raiseGlobalEvent(const std::string& global, const std::string& field, const T&... args)
{
    if(!scriptsRunning())
        return;
    luaInterface.pop(luaInterface.callGlobalField(global, field, luaEventValue(args)...));
}

template<class... T>
void raiseGameEvent(const std::string& field, const T&... args)
{
    raiseGlobalEvent("g_game", field, args...);
}

template<class... T>
void raiseObjectEvent(LuaObject& object, const std::string& field, const T&... args)
{
    if(!scriptsRunning())
        return;
    luaInterface.pop(object.callLuaField(field, luaEventValue(args)...));
}
