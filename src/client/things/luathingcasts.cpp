/*
 * Turns the game's value types into Lua tables on the shared Lua state, and reads positions back
 * from them. Each push leaves exactly one value on the stack and returns 1, which lets pushes
 * nest, as the imbuement slot does with its imbuement. The field helpers put a value above the
 * table and let Lua pop it into the field, so the table is on top again before the next one.
 */
#include "luathingcasts.h"

#include "imbuementdata.h"
#include "storerecords.h"

#include <lua.hpp>

namespace {

lua_State* state() { return luaInterface.getLuaState(); }

void setIntegerField(const char* key, int64_t value)
{
    // The pushed value moves the table from -1 to -2, hence the index in the next call.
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

void setStringField(const char* key, const std::string& value)
{
    // Pushed with its length, so that zero bytes inside the text survive.
    lua_pushlstring(state(), value.data(), value.size());
    lua_setfield(state(), -2, key);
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
    // Reset before the type check, so a refused value leaves the invalid position and not the
    // caller's old one.
    position = Position();
    if(!lua_istable(state(), index))
        return false;
    // Makes a relative index absolute, so that pushes cannot shift it: with 5 values on the stack,
    // -1 becomes 5. Pseudo-indices are not stack slots and pass unchanged.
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
    setStringField("name", data.name);
    setIntegerField("requiredLevel", data.requiredLevel);
    setIntegerField("restrictVocation", data.restrictVocation);
    setIntegerField("showAs", data.showAs);
    setIntegerField("tradeAs", data.tradeAs);
    return 1;
}

int push_luavalue(const ImbuementData& data)
{
    // The sizes only reserve room: 0 array slots and 11 named fields.
    lua_createtable(state(), 0, 11);
    setIntegerField("id", data.id);
    setStringField("name", data.name);
    setStringField("description", data.description);
    setStringField("group", data.group);
    setIntegerField("imageId", data.imageId);
    setIntegerField("duration", data.duration);
    lua_pushboolean(state(), data.premiumOnly);
    lua_setfield(state(), -2, "premiumOnly");
    lua_createtable(state(), static_cast<int>(data.sources.size()), 0);
    lua_Integer index = 0;
    for(const auto& [item, description] : data.sources) {
        lua_createtable(state(), 0, 2);
        if(item) {
            push_luavalue(item);
            lua_setfield(state(), -2, "item");
        }
        setStringField("description", description);
        // Pops the finished source into the list at the next slot, counted from 1 as Lua does,
        // which keeps the order of data.sources.
        lua_rawseti(state(), -2, ++index);
    }
    // The loop leaves the list on top and the outer table beneath it, so this attaches the list
    // and later fields go to the outer table again.
    lua_setfield(state(), -2, "sources");
    setIntegerField("cost", data.cost);
    setIntegerField("successRate", data.successRate);
    setIntegerField("protectionCost", data.protectionCost);
    return 1;
}

int push_luavalue(const ActiveImbuement& slot)
{
    // Each value names its own slot, so filling from 3 down to 1 still gives the imbuement first.
    lua_createtable(state(), 3, 0);
    lua_pushinteger(state(), static_cast<lua_Integer>(slot.second));
    lua_rawseti(state(), -2, 3);
    lua_pushinteger(state(), static_cast<lua_Integer>(slot.first));
    lua_rawseti(state(), -2, 2);
    push_luavalue(slot.imbuement);
    lua_rawseti(state(), -2, 1);
    return 1;
}

int push_luavalue(const StoreCategory& category)
{
    lua_createtable(state(), 0, 5);
    setStringField("name", category.name);
    setStringField("description", category.description);
    setIntegerField("state", category.state);
    setStringField("icon", category.icon);
    setStringField("parent", category.parent);
    return 1;
}

int push_luavalue(const StoreOffer& offer)
{
    lua_createtable(state(), 0, 6);
    setIntegerField("id", offer.id);
    setStringField("name", offer.name);
    setStringField("description", offer.description);
    setIntegerField("price", offer.price);
    setIntegerField("state", offer.state);
    setStringField("icon", offer.icon);
    return 1;
}
