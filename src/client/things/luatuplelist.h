#pragma once

// A tuple pushed on its own gives its members as separate values (a bound
// function's several results). A tuple that is an element of a list or a
// map's value becomes an array table of its members instead; event arguments
// of those shapes are wrapped by luaEventValue to get that form.

#include <framework/lua/luainterface.h>

#include <map>
#include <tuple>
#include <utility>
#include <vector>

template<class Tuple>
int push_luatuple(const Tuple& values)
{
    luaInterface.createTable(static_cast<int>(std::tuple_size_v<Tuple>), 0);
    int index = 0;
    std::apply([&index](const auto&... member) {
        ((push_luavalue(member), luaInterface.rawSeti(++index)), ...);
    }, values);
    return 1;
}

template<class... T>
struct LuaTupleList
{
    const std::vector<std::tuple<T...>>& values;
};

template<class K, class... T>
struct LuaTupleMap
{
    const std::map<K, std::tuple<T...>>& values;
};

template<class... T>
int push_luavalue(const LuaTupleList<T...>& list)
{
    luaInterface.createTable(static_cast<int>(list.values.size()), 0);
    int index = 0;
    for(const auto& element : list.values) {
        push_luatuple(element);
        luaInterface.rawSeti(++index);
    }
    return 1;
}

template<class K, class... T>
int push_luavalue(const LuaTupleMap<K, T...>& map)
{
    luaInterface.newTable();
    for(const auto& [key, value] : map.values) {
        push_luavalue(key);
        push_luatuple(value);
        luaInterface.rawSet(-3);
    }
    return 1;
}

// Every other argument passes unchanged.
template<class T>
const T& luaEventValue(const T& value) { return value; }
template<class... T>
LuaTupleList<T...> luaEventValue(const std::vector<std::tuple<T...>>& values) { return {values}; }
template<class K, class... T>
LuaTupleMap<K, T...> luaEventValue(const std::map<K, std::tuple<T...>>& values) { return {values}; }
