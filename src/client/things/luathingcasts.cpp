#include "luathingcasts.h"

#include <lua.hpp>

namespace {

lua_State* state() { return luaInterface.getLuaState(); }

void setIntegerField(const char* key, int64_t value)
{
    lua_pushinteger(state(), static_cast<lua_Integer>(value));
    lua_setfield(state(), -2, key);
}

template<class T>
T integerField(int table, const char* key)
{
    lua_getfield(state(), table, key);
    const T value = luavalue_detail::integer_from_number<T>(lua_tonumber(state(), -1));
    lua_pop(state(), 1);
    return value;
}

} // namespace

int push_luavalue(const Position& position)
{
    if(!position.isValid()) {
        lua_pushnil(state());
        return 1;
    }
    lua_createtable(state(), 0, 3);
    setIntegerField("x", position.x);
    setIntegerField("y", position.y);
    setIntegerField("z", position.z);
    return 1;
}

bool luavalue_cast(int index, Position& position)
{
    position = Position();
    if(!lua_istable(state(), index))
        return false;
    const int table = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(state()) + index + 1;
    position.x = integerField<int32_t>(table, "x");
    position.y = integerField<int32_t>(table, "y");
    position.z = integerField<int16_t>(table, "z");
    return true;
}

int push_luavalue(const Light& light)
{
    lua_createtable(state(), 0, 2);
    setIntegerField("color", light.color);
    setIntegerField("intensity", light.intensity);
    return 1;
}

int push_luavalue(const MarketData& data)
{
    lua_createtable(state(), 0, 6);
    setIntegerField("category", data.category);
    lua_pushlstring(state(), data.name.data(), data.name.size());
    lua_setfield(state(), -2, "name");
    setIntegerField("requiredLevel", data.requiredLevel);
    setIntegerField("restrictVocation", data.restrictVocation);
    setIntegerField("showAs", data.showAs);
    setIntegerField("tradeAs", data.tradeAs);
    return 1;
}
