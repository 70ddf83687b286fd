#include "luainterface.h"

#include <lua.hpp>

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

int LuaInterface::luaScriptLoader(lua_State*)
{
    LuaInterface& lua = luaInterface;
    const std::string fileName = lua.popString();
    std::string error;
    try {
        lua.loadScript(fileName);
        return 1;
    } catch(const stdext::exception& e) {
        error = e.what();
    }
    lua.pushString("\n\t" + error);
    return 1;
}

int LuaInterface::luaScriptDofile(lua_State*)
{
    LuaInterface& lua = luaInterface;
    const std::string fileName = lua.popString();
    std::string error;
    try {
        lua.loadScript(fileName);
    } catch(const stdext::exception& e) {
        error = e.what();
    }
    if(!error.empty()) {
        lua.pushString(error);
        error = std::string();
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
    std::string error;
    try {
        lua.loadFiles(directory, recursive, contains);
    } catch(const stdext::exception& e) {
        error = e.what();
    }
    if(!error.empty()) {
        lua.pushString(error);
        error = std::string();
        lua.error();
    }
    return 0;
}

int LuaInterface::luaScriptLoadfile(lua_State*)
{
    LuaInterface& lua = luaInterface;
    const std::string fileName = lua.popString();
    std::string error;
    try {
        lua.loadScript(fileName);
        return 1;
    } catch(const stdext::exception& e) {
        error = e.what();
    }
    lua.pushNil();
    lua.pushString(error);
    error = std::string();
    lua.error();
}
