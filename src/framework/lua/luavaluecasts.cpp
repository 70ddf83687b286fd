#include "luavaluecasts.h"
#include "luainterface.h"

int push_luavalue(bool b)
{
    luaInterface.pushBoolean(b);
    return 1;
}

bool luavalue_cast(int index, bool& b)
{
    b = luaInterface.toBoolean(index);
    return true;
}

int push_luavalue_integer(int64_t v)
{
    luaInterface.pushInteger(v);
    return 1;
}

bool luavalue_cast_integer(int index, int64_t& v)
{
    v = luaInterface.toInteger(index);
    return v != 0 || luaInterface.isNumber(index) || luaInterface.isNil(index);
}

bool luavalue_cast_number(int index, double& v)
{
    v = luaInterface.toNumber(index);
    return v != 0 || luaInterface.isNumber(index) || luaInterface.isNil(index);
}

int push_luavalue(double d)
{
    luaInterface.pushNumber(d);
    return 1;
}

int push_luavalue(const char* s)
{
    luaInterface.pushString(s ? s : "");
    return 1;
}

int push_luavalue(const std::string& s)
{
    luaInterface.pushString(s);
    return 1;
}

bool luavalue_cast(int index, std::string& s)
{
    s = luaInterface.toString(index);
    return true;
}

int push_luavalue(const LuaObjectPtr& obj)
{
    if(obj)
        luaInterface.pushObject(obj);
    else
        luaInterface.pushNil();
    return 1;
}

bool luavalue_cast(int index, LuaObjectPtr& obj)
{
    if(luaInterface.isUserdata(index)) {
        obj = luaInterface.toObject(index);
        return true;
    }
    if(luaInterface.isNil(index)) {
        obj = nullptr;
        return true;
    }
    return false;
}
