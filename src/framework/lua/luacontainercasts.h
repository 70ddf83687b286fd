/*
 * Moves standard containers across the shared luaInterface stack: sequences and sets become arrays
 * counted from 1, maps become keyed tables. Elements go through push_luavalue and luavalue_cast
 * themselves. A push leaves one table on top; a read leaves the stack as it found it and fails
 * only when the value is not a table.
 */
#pragma once

// The conversions of containers, declared in luavaluecasts.h. Tables are
// filled with raw sets; reading walks a table in the order of Lua's next.

#include "luainterface.h"

namespace luavalue_detail {

// With 5 values on the stack, -1 becomes 5 and -2 becomes 4; positive indices pass unchanged.
inline int absoluteIndex(int index) { return index > 0 ? index : luaInterface.stackSize() + index + 1; }

template<class Container>
int push_sequence(const Container& values)
{
    luaInterface.createTable(static_cast<int>(values.size()), 0);
    int i = 0;
    for(const auto& value : values) {
        push_luavalue(value);
        // Takes the value off the stack; {7, 9} ends as t[1] = 7, t[2] = 9.
        luaInterface.rawSeti(++i);
    }
    return 1;
}

// Calls add(value) for each value of the table that converts to T.
template<class T, class Add>
bool read_values(int index, Add add)
{
    if(!luaInterface.isTable(index))
        return false;
    // Fixed before the nil is pushed, since a relative index would then point at another slot.
    const int table = absoluteIndex(index);
    luaInterface.pushNil();
    while(luaInterface.next(table)) {
        T value{};
        // An entry that does not convert is skipped without an error, so later values move up.
        if(luavalue_cast(-1, value))
            add(std::move(value));
        // Drops the value but keeps the key, which next needs to find the following entry.
        luaInterface.pop();
    }
    return true;
}

template<class Map>
int push_map(const Map& map)
{
    luaInterface.newTable();
    for(const auto& [key, value] : map) {
        push_luavalue(key);
        push_luavalue(value);
        // The table lies at -3, below the key and the value.
        luaInterface.rawSet(-3);
    }
    return 1;
}

} // namespace luavalue_detail

template<class T>
int push_luavalue(const std::vector<T>& values) { return luavalue_detail::push_sequence(values); }
template<class T>
int push_luavalue(const std::list<T>& values) { return luavalue_detail::push_sequence(values); }
template<class T>
int push_luavalue(const std::deque<T>& values) { return luavalue_detail::push_sequence(values); }
template<class T>
int push_luavalue(const std::set<T>& values) { return luavalue_detail::push_sequence(values); }

template<class T>
bool luavalue_cast(int index, std::vector<T>& values)
{
    values.clear();
    return luavalue_detail::read_values<T>(index, [&values](T&& value) { values.push_back(std::move(value)); });
}

template<class T>
bool luavalue_cast(int index, std::set<T>& values)
{
    values.clear();
    return luavalue_detail::read_values<T>(index, [&values](T&& value) { values.insert(std::move(value)); });
}

template<class K, class V>
int push_luavalue(const std::map<K, V>& map) { return luavalue_detail::push_map(map); }
template<class K, class V>
int push_luavalue(const std::unordered_map<K, V>& map) { return luavalue_detail::push_map(map); }

template<class K, class V>
bool luavalue_cast(int index, std::map<K, V>& map)
{
    map.clear();
    if(!luaInterface.isTable(index))
        return false;
    const int table = luavalue_detail::absoluteIndex(index);
    luaInterface.pushNil();
    while(luaInterface.next(table)) {
        K key{};
        V value{};
        // Both halves must convert; keys that convert to the same K overwrite one another.
        if(luavalue_cast(-2, key) && luavalue_cast(-1, value))
            map[std::move(key)] = std::move(value);
        luaInterface.pop();
    }
    return true;
}
