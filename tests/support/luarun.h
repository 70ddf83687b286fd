#pragma once

#include <framework/lua/luaexception.h>
#include <framework/lua/luainterface.h>

#include <memory>
#include <string>

// Calls the chunk on top of the Lua stack; tostring() of its first result,
// or "error: " and the message.
inline std::string callLoadedChunk()
{
    auto error = std::make_shared<std::string>();
    if(luaInterface.protectedCall(0, 1, error) == 0 || !error->empty())
        return "error: " + *error;
    luaInterface.getGlobal("tostring");
    luaInterface.insert(-2);
    luaInterface.call(1, 1);
    return luaInterface.popString();
}

// Loads a chunk of source text as "/test.lua" and calls it, as callLoadedChunk.
inline std::string runLuaChunk(const std::string& chunk)
{
    try {
        luaInterface.loadBuffer(chunk, "@/test.lua");
    } catch(const LuaException& e) {
        return std::string("error: ") + e.what();
    }
    return callLoadedChunk();
}
