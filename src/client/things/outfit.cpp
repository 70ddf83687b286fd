/*
 * Converts an outfit to a Lua table and back. Optional keys follow the game's features at the
 * moment of the call, so a table made under one set of features may lack keys that are read under
 * another. The category is not written; reading infers an item look from auxType.
 */
#include "featureset.h"
#include "outfit.h"

#include <framework/lua/luainterface.h>

#include <lua.hpp>

namespace {

lua_State* state() { return luaInterface.getLuaState(); }

void setIntegerField(const char* key, int32_t value)
{
    lua_pushinteger(state(), static_cast<lua_Integer>(value));
    lua_setfield(state(), -2, key);
}

// Lua's integer reading: truncated toward zero, numeric strings converted, anything else 0.
int32_t integerField(int table, const char* key)
{
    lua_getfield(state(), table, key);
    const int32_t value = luavalue_detail::integer_from_number<int32_t>(lua_tonumber(state(), -1));
    lua_pop(state(), 1);
    return value;
}

std::string textField(int table, const char* key)
{
    lua_getfield(state(), table, key);
    std::string text;
    // Lua counts numbers as strings here, so a number is taken as its text; any other type gives
    // an empty string.
    if(lua_isstring(state(), -1)) {
        size_t length = 0;
        const char* chars = lua_tolstring(state(), -1, &length);
        // Copied before the pop, since the characters belong to Lua and may be collected once the
        // value leaves the stack.
        text.assign(chars, length);
    }
    lua_pop(state(), 1);
    return text;
}

} // namespace

int push_luavalue(const Outfit& outfit)
{
    lua_createtable(state(), 0, 8);
    setIntegerField("type", outfit.type);
    setIntegerField("auxType", outfit.auxType);
    if(g_features.has(feature::Addons))
        setIntegerField("addons", outfit.addons);
    setIntegerField("head", outfit.head);
    setIntegerField("body", outfit.body);
    setIntegerField("legs", outfit.legs);
    setIntegerField("feet", outfit.feet);
    if(g_features.has(feature::Mounts))
        setIntegerField("mount", outfit.mount);
    if(g_features.has(feature::WingsAndAura)) {
        setIntegerField("wings", outfit.wings);
        setIntegerField("aura", outfit.aura);
    }
    if(g_features.has(feature::Shader)) {
        lua_pushlstring(state(), outfit.shader.data(), outfit.shader.size());
        lua_setfield(state(), -2, "shader");
    }
    if(g_features.has(feature::HealthBars)) {
        setIntegerField("healthBar", outfit.healthBar);
        setIntegerField("manaBar", outfit.manaBar);
    }
    return 1;
}

bool luavalue_cast(int index, Outfit& outfit)
{
    // A refused value leaves the outfit untouched.
    if(!lua_istable(state(), index))
        return false;
    // Relative indexes become absolute: with 4 values on the stack, -2 becomes 3.
    const int table = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(state()) + index + 1;
    // A missing key reads as 0 and replaces the old value, so a partial table does not keep the
    // remaining colours or the default type.
    outfit.type = integerField(table, "type");
    outfit.auxType = integerField(table, "auxType");
    // At 0 or below, the category stays as the caller had it.
    if(outfit.auxType > 0)
        outfit.category = ThingCategoryItem;
    if(g_features.has(feature::Addons))
        outfit.addons = integerField(table, "addons");
    outfit.head = integerField(table, "head");
    outfit.body = integerField(table, "body");
    outfit.legs = integerField(table, "legs");
    outfit.feet = integerField(table, "feet");
    if(g_features.has(feature::Mounts))
        outfit.mount = integerField(table, "mount");
    if(g_features.has(feature::WingsAndAura)) {
        outfit.wings = integerField(table, "wings");
        outfit.aura = integerField(table, "aura");
    }
    // The shader is read whatever the feature says; only the push depends on it.
    outfit.shader = textField(table, "shader");
    if(g_features.has(feature::HealthBars)) {
        // Keeps the low byte: 255 stays, 256 becomes 0 and -1 becomes 255.
        outfit.healthBar = integerField(table, "healthBar") & 0xFF;
        outfit.manaBar = integerField(table, "manaBar") & 0xFF;
    }
    return true;
}
