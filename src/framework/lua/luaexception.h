#pragma once

#include "declarations.h"

#include <framework/stdext/exception.h>

#include <string>

// An error of the Lua engine. A trace level of 0 or more appends a script
// traceback taken from that level; a negative level keeps the text alone.
class LuaException : public stdext::exception
{
public:
    LuaException(const std::string& error, int traceLevel = -1);

protected:
    LuaException() = default;
    void generateLuaErrorMessage(const std::string& error, int traceLevel);
};

// A Lua value at the boundary that does not convert to the program type wanted.
class LuaBadValueCastException : public LuaException
{
public:
    LuaBadValueCastException(const std::string& luaTypeName, const std::string& cppTypeName);
};
