#pragma once

// Conversions of program values to Lua values (push_luavalue, giving the
// number of values pushed) and back (luavalue_cast, giving whether the value
// at the index converts). Every overload is declared here, before any
// template uses it; the templates that walk tables are in luacontainercasts.h.

#include "luaexception.h"
#include "luaobject.h"

#include <framework/markup/declarations.h>
#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// bool: Lua truth, never refused
inline int push_luavalue(bool b);
bool luavalue_cast(int index, bool& b);

// numbers: a number, a numeric text or nil (0); anything else is refused
// (defined with the other stack reads in luainterface.h)
inline bool luavalue_cast_number(int index, double& v);
inline int push_luavalue_integer(int64_t v);
inline int push_luavalue(double d);

namespace luavalue_detail {

template<class T>
inline constexpr bool is_integer_v = (std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>;

// The number truncated toward zero to 64 bits; false when it does not fit (NaN included).
inline bool truncate_to_int64(double d, int64_t& out)
{
    if(!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return false;
    out = static_cast<int64_t>(d);
    return true;
}

// The low bits of a Lua number that fit the integer type T: through a 64-bit
// integer, then cut (a number beyond 64 bits reads 0, or 2^63 for the 64-bit types).
template<class T>
T integer_from_number(double d)
{
    using Int = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
    int64_t i = 0;
    const bool fits = truncate_to_int64(d, i);
    Int value;
    if constexpr(sizeof(Int) == 8) {
        if(fits)
            value = static_cast<Int>(i);
        else if(std::is_unsigned_v<Int> && d >= 9223372036854775808.0 && d < 18446744073709551616.0)
            value = static_cast<Int>(static_cast<uint64_t>(d));
        else
            value = static_cast<Int>(uint64_t(1) << 63);
    } else if constexpr(std::is_enum_v<T>) {
        value = static_cast<Int>(static_cast<int32_t>(fits ? i : 0));
    } else {
        value = static_cast<Int>(fits ? i : 0);
    }
    return static_cast<T>(value);
}

} // namespace luavalue_detail

template<class T>
    requires luavalue_detail::is_integer_v<T>
int push_luavalue(T v)
{
    // Wide integers become doubles directly; the rest fit an integer push exactly.
    if constexpr(sizeof(T) == 8)
        return push_luavalue(static_cast<double>(v));
    else
        return push_luavalue_integer(static_cast<int64_t>(v));
}

template<class T>
    requires luavalue_detail::is_integer_v<T>
bool luavalue_cast(int index, T& v)
{
    double d = 0;
    if(!luavalue_cast_number(index, d))
        return false;
    v = luavalue_detail::integer_from_number<T>(d);
    return true;
}

int push_luavalue(float f);
template<std::floating_point T>
bool luavalue_cast(int index, T& v)
{
    double d = 0;
    if(!luavalue_cast_number(index, d))
        return false;
    v = static_cast<T>(d);
    return true;
}

// text: strings, and numbers in Lua's text form; any other value reads empty
int push_luavalue(const char* s);
int push_luavalue(const std::string& s);
bool luavalue_cast(int index, std::string& s);

// objects: null pushes nil; nil and userdata without an object read as null
int push_luavalue(const LuaObjectPtr& obj);
bool luavalue_cast(int index, LuaObjectPtr& obj);
// The same without a reference: the object stays valid while the value stays on the stack.
bool luavalue_object_cast(int index, LuaObject*& obj);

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
    LuaObject* object = nullptr;
    if(!luavalue_object_cast(index, object))
        return false;
    obj = stdext::shared_object_ptr<T>(dynamic_cast<T*>(object));
    return true;
}

// colours: tables {r, g, b, a} of 0..255, colour texts, nil as white
int push_luavalue(const Color& color);
bool luavalue_cast(int index, Color& color);

// geometry: tables {x, y, width, height}, {x, y}, {width, height}, their
// texts, or nil (the empty rectangle, (0, 0), (-1, -1))
int push_luavalue(const Rect& rect);
bool luavalue_cast(int index, Rect& rect);
int push_luavalue(const Point& point);
bool luavalue_cast(int index, Point& point);
int push_luavalue(const Size& size);
bool luavalue_cast(int index, Size& size);

// markup nodes: a table of the children, by tag or in order; reading builds a
// new tree from a table
int push_luavalue(const VKMLNodePtr& node);
bool luavalue_cast(int index, VKMLNodePtr& node);

// sequences and sets push as arrays from index 1; reading walks the table and
// keeps the values that convert
template<class T> int push_luavalue(const std::vector<T>& values);
template<class T> int push_luavalue(const std::list<T>& values);
template<class T> int push_luavalue(const std::deque<T>& values);
template<class T> int push_luavalue(const std::set<T>& values);
template<class T> bool luavalue_cast(int index, std::vector<T>& values);
template<class T> bool luavalue_cast(int index, std::set<T>& values);

// maps: keyed tables, entries whose key and value both convert
template<class K, class V> int push_luavalue(const std::map<K, V>& map);
template<class K, class V> int push_luavalue(const std::unordered_map<K, V>& map);
template<class K, class V> bool luavalue_cast(int index, std::map<K, V>& map);

// tuples push each element, the bound function returning them all
template<class... T>
int push_luavalue(const std::tuple<T...>& values)
{
    return std::apply([](const T&... v) { return (0 + ... + push_luavalue(v)); }, values);
}

template<class A, class B>
int push_luavalue(const std::pair<A, B>& values)
{
    const int first = push_luavalue(values.first);
    return first + push_luavalue(values.second);
}

// callbacks: a Lua function, held weakly (it lives only while a script keeps
// it), or nil for none
class LuaCallbackRef
{
public:
    explicit LuaCallbackRef(int key) : m_key(key) {}

protected:
    // Pushes the function and the arguments and calls it, results dropped;
    // the error text, empty when it ran.
    template<class... Args>
    std::string call(const Args&... args) const
    {
        if(!pushFunction())
            return expiredError();
        return callPushed((0 + ... + push_luavalue(args)));
    }
    static void report(const std::string& error);

private:
    // Pushes the function; false when it was collected.
    bool pushFunction() const;
    static std::string callPushed(int numArgs);
    static std::string expiredError();

    int m_key;
};

// Its failure is logged; the caller goes on.
template<class... Args>
class LuaCallback : public LuaCallbackRef
{
public:
    using LuaCallbackRef::LuaCallbackRef;
    void operator()(Args... args) const
    {
        if(const std::string error = call(args...); !error.empty())
            report(error);
    }
};

// Its failure is thrown (a LuaException) to a caller that handles it.
template<class... Args>
class LuaThrowingCallback : public LuaCallbackRef
{
public:
    using LuaCallbackRef::LuaCallbackRef;
    void operator()(Args... args) const
    {
        if(const std::string error = call(args...); !error.empty())
            throw LuaException(error);
    }
};

// A parameter that takes a Lua function as a callable whose failures throw.
template<class... Args>
struct LuaCheckedFunction
{
    std::function<void(Args...)> function;
};

// A function gives the weak key of a new reference; nil gives none.
bool luavalue_cast_callback(int index, std::optional<int>& key);

// The function at the index as a Callback of its weak reference; nil gives none.
template<class Callback, class Function>
bool luavalue_cast_callback_as(int index, Function& callback)
{
    std::optional<int> key;
    if(!luavalue_cast_callback(index, key))
        return false;
    if(key)
        callback = Callback(*key);
    else
        callback = nullptr;
    return true;
}

template<class... Args>
bool luavalue_cast(int index, std::function<void(Args...)>& callback)
{
    return luavalue_cast_callback_as<LuaCallback<Args...>>(index, callback);
}

template<class... Args>
bool luavalue_cast(int index, LuaCheckedFunction<Args...>& callback)
{
    return luavalue_cast_callback_as<LuaThrowingCallback<Args...>>(index, callback.function);
}

#include "luainterface.h"
