#pragma once

// Conversions of program values to Lua values (push_luavalue, giving the
// number of values pushed) and back (luavalue_cast, giving whether the value
// at the index converts).

#include "luaobject.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

// bool
int push_luavalue(bool b);
bool luavalue_cast(int index, bool& b);

// integers and enumerations
int push_luavalue_integer(int64_t v);
bool luavalue_cast_integer(int index, int64_t& v);
bool luavalue_cast_number(int index, double& v);

template<class T>
    requires((std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>)
int push_luavalue(T v)
{
    return push_luavalue_integer(static_cast<int64_t>(v));
}

template<class T>
    requires((std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>)
bool luavalue_cast(int index, T& v)
{
    // Unsigned 32- and 64-bit values are read as numbers so that their whole range fits.
    if constexpr(std::is_unsigned_v<T> && sizeof(T) >= 4) {
        double d = 0;
        const bool ok = luavalue_cast_number(index, d);
        v = static_cast<T>(static_cast<uint64_t>(d));
        return ok;
    } else {
        int64_t i = 0;
        const bool ok = luavalue_cast_integer(index, i);
        v = static_cast<T>(i);
        return ok;
    }
}

// floating point
int push_luavalue(double d);
template<std::floating_point T>
bool luavalue_cast(int index, T& v)
{
    double d = 0;
    const bool ok = luavalue_cast_number(index, d);
    v = static_cast<T>(d);
    return ok;
}

// text
int push_luavalue(const char* s);
int push_luavalue(const std::string& s);
bool luavalue_cast(int index, std::string& s);

// objects: null pushes nil
int push_luavalue(const LuaObjectPtr& obj);
bool luavalue_cast(int index, LuaObjectPtr& obj);

template<class T>
    requires(std::is_base_of_v<LuaObject, T> && !std::is_same_v<T, LuaObject>)
int push_luavalue(const stdext::shared_object_ptr<T>& obj)
{
    return push_luavalue(LuaObjectPtr(obj));
}

// An object of another class reads as null and still converts.
template<class T>
    requires(std::is_base_of_v<LuaObject, T> && !std::is_same_v<T, LuaObject>)
bool luavalue_cast(int index, stdext::shared_object_ptr<T>& obj)
{
    LuaObjectPtr object;
    if(!luavalue_cast(index, object))
        return false;
    obj = stdext::dynamic_pointer_cast<T>(object);
    return true;
}
