#include "luainterface.h"

#include <lua.hpp>

#include <optional>

void LuaInterface::loadBuffer(const std::string& buffer, const std::string& source)
{
    if(luaL_loadbuffer(m_luaState, buffer.data(), buffer.size(), source.c_str()) != 0)
        throw LuaException(popString(), 0);
}

// Reading script files needs the resource manager, which is not linked in yet.
void LuaInterface::loadScript(const std::string& fileName)
{
    throw LuaException("unable to load script '" + fileName + "'", 0);
}

void LuaInterface::loadFiles(const std::string& directory, bool, const std::string&)
{
    throw LuaException("unable to list scripts of '" + directory + "'", 0);
}

namespace {

// Runs a loading step; gives the text of a failure of the program's kind.
template<class F>
std::optional<std::string> failureOf(F step)
{
    try {
        step();
    } catch(const stdext::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace

int LuaInterface::luaScriptLoader(lua_State*)
{
    LuaInterface& lua = luaInterface;
    const std::string fileName = lua.popString();
    if(auto error = failureOf([&] { lua.loadScript(fileName); }))
        lua.pushString("\n\t" + *error);
    return 1;
}

int LuaInterface::luaScriptDofile(lua_State*)
{
    LuaInterface& lua = luaInterface;
    const std::string fileName = lua.popString();
    if(auto error = failureOf([&] { lua.loadScript(fileName); })) {
        lua.pushString(*error);
        lua.error();
    }
    lua.call(0, LUA_MULTRET);
    return lua.stackSize();
}

int LuaInterface::luaScriptDofiles(lua_State*)
{
    LuaInterface& lua = luaInterface;
    std::string contains;
    if(lua.stackSize() >= 3)
        contains = lua.popString();
    bool recursive = false;
    if(lua.stackSize() >= 2)
        recursive = lua.popBoolean();
    const std::string directory = lua.popString();
    if(auto error = failureOf([&] { lua.loadFiles(directory, recursive, contains); })) {
        lua.pushString(*error);
        lua.error();
    }
    return 0;
}

int LuaInterface::luaScriptLoadfile(lua_State*)
{
    LuaInterface& lua = luaInterface;
    const std::string fileName = lua.popString();
    if(auto error = failureOf([&] { lua.loadScript(fileName); })) {
        lua.pushNil();
        lua.pushString(*error);
        lua.error();
    }
    return 1;
}
