/*
 * Builds the message text of Lua errors, with both constructors sharing one formatter.
 */
#include "luaexception.h"
#include "luainterface.h"

LuaException::LuaException(const std::string& error, int traceLevel)
{
    generateLuaErrorMessage(error, traceLevel);
}

void LuaException::generateLuaErrorMessage(const std::string& error, int traceLevel)
{
    // The constructor's default of -1 skips the traceback; bad casts pass 0 and get one.
    if(traceLevel >= 0)
        m_what = "LUA ERROR: " + luaInterface.traceback(error, traceLevel);
    else
        m_what = "LUA ERROR:\n" + error;
}

LuaBadValueCastException::LuaBadValueCastException(const std::string& luaTypeName, const std::string& cppTypeName)
{
    generateLuaErrorMessage("attempt to cast a '" + luaTypeName + "' lua value to '" + cppTypeName + "'", 0);
}
