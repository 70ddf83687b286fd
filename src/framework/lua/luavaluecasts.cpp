/*
 * Moves booleans, text, objects, colours, geometry and callbacks between C++ and the Lua stack of
 * the shared luaInterface. Pushing leaves one new value on the stack, while reading leaves the
 * stack as it was and tells whether the value was acceptable. Colours and geometry share one
 * reader that takes a table, a text or nil. Callbacks are kept as weak keys: reading a function
 * makes the key, and each later call fetches the function again, runs it protected and hands back
 * an error text.
 */
#include "luavaluecasts.h"
#include "luainterface.h"

#include <framework/stdext/report.h>
#include <framework/stdext/cast.h>

#include <lua.hpp>

namespace {

lua_State* state() { return luaInterface.getLuaState(); }

// A field of the table at index read as a 32-bit integer (0 when absent or not a number).
int integerField(int table, const char* key)
{
    // lua_getfield pushes one value even for a missing key, hence the single pop below. A field of
    // 3.9 reads as 3, since the number is cut toward zero.
    lua_getfield(state(), table, key);
    const int value = luavalue_detail::integer_from_number<int>(lua_tonumber(state(), -1));
    lua_pop(state(), 1);
    return value;
}

// Expects the table being filled on top of the stack; once the integer is pushed the table sits at
// -2, and lua_setfield takes the integer off again.
void setIntegerField(const char* key, int64_t value)
{
    lua_pushinteger(state(), static_cast<lua_Integer>(value));
    lua_setfield(state(), -2, key);
}

// With 5 values on the stack, -1 becomes 5 + (-1) + 1 = 5, a slot number that later pushes don't
// shift. Positive indices and pseudo-indices are already fixed and pass unchanged.
int absoluteIndex(int index) { return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(state()) + index + 1; }

// Reads a table with fill(tableIndex), a text with the type's text form, or nil as the given value.
template<class T, class Fill>
bool castGeometry(int index, T& value, const T& nilValue, Fill fill)
{
    switch(lua_type(state(), index)) {
        case LUA_TTABLE:
            fill(absoluteIndex(index));
            return true;
        case LUA_TSTRING:
        case LUA_TNUMBER: {
            // A number takes the same road as a text, through its Lua text form, so stdext::cast
            // decides whether it makes a valid value.
            std::string text;
            luavalue_cast(index, text);
            return stdext::cast(text, value);
        }
        case LUA_TNIL:
            value = nilValue;
            return true;
        default:
            // Booleans, functions, userdata and absent arguments are refused with value left
            // untouched.
            return false;
    }
}

} // namespace

bool luavalue_cast(int index, bool& b)
{
    // Just nil, false and an absent argument give false; 0 and the empty string are true in Lua.
    b = lua_toboolean(state(), index);
    return true;
}

int push_luavalue(float f)
{
    lua_pushnumber(state(), static_cast<double>(f));
    return 1;
}

int push_luavalue(const char* s)
{
    // A null pointer becomes an empty string, not nil, so a script can use the result as text
    // without a test.
    lua_pushstring(state(), s ? s : "");
    return 1;
}

int push_luavalue(const std::string& s)
{
    // The length is passed along, so zero bytes inside the text survive.
    lua_pushlstring(state(), s.data(), s.size());
    return 1;
}

bool luavalue_cast(int index, std::string& s)
{
    lua_State* L = state();
    size_t length = 0;
    const int type = lua_type(L, index);
    if(type == LUA_TSTRING) {
        const char* text = lua_tolstring(L, index, &length);
        s.assign(text, length);
    } else if(type == LUA_TNUMBER) {
        // Converted on a copy: the value itself may be a key of a table being walked.
        lua_pushvalue(L, index);
        const char* text = lua_tolstring(L, -1, &length);
        // Copied before the pop, because Lua may free the converted text once nothing on the stack
        // refers to it.
        s.assign(text, length);
        lua_pop(L, 1);
    } else {
        // Tables, nil and the like give an empty text and still count as converted, so a caller
        // that must tell them apart has to check the type itself.
        s.clear();
    }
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
    LuaObject* object = nullptr;
    if(!luavalue_object_cast(index, object))
        return false;
    // The raw pointer is good just while the value stays on the stack; the smart pointer lets obj
    // outlive it.
    obj = LuaObjectPtr(object);
    return true;
}

// The result and obj must be read together: true with null means "no object given", while false
// means a value such as a number or a table that can't stand for an object.
bool luavalue_object_cast(int index, LuaObject*& obj)
{
    obj = luaInterface.toObjectPointer(index);
    if(obj)
        return true;
    switch(lua_type(state(), index)) {
        case LUA_TUSERDATA: // another kind of userdata, or a cleared object
        case LUA_TNIL:
        case LUA_TNONE:
            return true;
        default:
            return false;
    }
}

int push_luavalue(const Color& color)
{
    // Each channel times 255 in single precision, cut toward zero, its low 8 bits.
    auto channel = [](float c) { return luavalue_detail::integer_from_number<int>(c * 255.0f) & 0xFF; };
    lua_createtable(state(), 0, 4);
    setIntegerField("r", channel(color.r));
    setIntegerField("g", channel(color.g));
    setIntegerField("b", channel(color.b));
    setIntegerField("a", channel(color.a));
    return 1;
}

bool luavalue_cast(int index, Color& color)
{
    // A missing channel reads as 0, so a table without "a" gives a fully transparent colour,
    // whereas nil gives opaque white. Nothing is clamped: 510 becomes 2.0.
    return castGeometry(index, color, Color::white, [&color](int table) {
        auto channel = [table](const char* key) { return static_cast<float>(integerField(table, key) / 255.0); };
        color.r = channel("r");
        color.g = channel("g");
        color.b = channel("b");
        color.a = channel("a");
    });
}

int push_luavalue(const Rect& rect)
{
    lua_createtable(state(), 0, 4);
    setIntegerField("x", rect.x());
    setIntegerField("y", rect.y());
    setIntegerField("width", rect.width());
    setIntegerField("height", rect.height());
    return 1;
}

bool luavalue_cast(int index, Rect& rect)
{
    return castGeometry(index, rect, Rect(), [&rect](int table) {
        const int x = integerField(table, "x");
        const int y = integerField(table, "y");
        const int width = integerField(table, "width");
        const int height = integerField(table, "height");
        rect.setRect(x, y, width, height);
    });
}

int push_luavalue(const Point& point)
{
    lua_createtable(state(), 0, 2);
    setIntegerField("x", point.x);
    setIntegerField("y", point.y);
    return 1;
}

bool luavalue_cast(int index, Point& point)
{
    return castGeometry(index, point, Point(), [&point](int table) {
        point.x = integerField(table, "x");
        point.y = integerField(table, "y");
    });
}

int push_luavalue(const Size& size)
{
    lua_createtable(state(), 0, 2);
    setIntegerField("width", size.width());
    setIntegerField("height", size.height());
    return 1;
}

bool luavalue_cast(int index, Size& size)
{
    // Nil gives (-1, -1), but a table lacking a field gets 0 for it, so an empty table reads as
    // (0, 0).
    return castGeometry(index, size, Size(-1, -1), [&size](int table) {
        const int width = integerField(table, "width");
        size = Size(width, integerField(table, "height"));
    });
}

bool luavalue_cast_callback(int index, std::optional<int>& key)
{
    if(luaInterface.isFunction(index)) {
        // weakRef takes no index, so a copy of the function is put on top for it first.
        luaInterface.pushValue(index);
        key = luaInterface.weakRef();
        return true;
    }
    if(luaInterface.isNil(index)) {
        key.reset();
        return true;
    }
    return false;
}

// On true the function stays on the stack for the arguments and callPushed; on false the stack is
// as it was before.
bool LuaCallbackRef::pushFunction() const
{
    // A callback may be held by C++ longer than the Lua state exists.
    if(!state())
        return false;
    luaInterface.getWeakRef(m_key);
    if(luaInterface.isFunction())
        return true;
    // The key no longer leads to a function, and whatever came in its place must not stay on the
    // stack.
    luaInterface.pop();
    return false;
}

std::string LuaCallbackRef::expiredError()
{
    // Without a Lua state the text is empty, which call's users take as success: the call is then
    // dropped with no report and no exception.
    return state() ? "attempt to call an expired lua function from C++, did you forget to hold a reference for that function?" : "";
}

std::string LuaCallbackRef::callPushed(int numArgs)
{
    auto error = std::make_shared<std::string>();
    // Asks for however many results the function returns (-1); their count comes back and is
    // popped below, so a callback's return values don't pile up.
    const int rets = luaInterface.protectedCall(numArgs, -1, error);
    if(!error->empty())
        return "lua function callback failed: " + *error;
    luaInterface.pop(rets);
    return {};
}

void LuaCallbackRef::report(const std::string& error) { stdext::report_error(error); }

[[noreturn]] void luabinder::throw_nil_object()
{
    throw LuaException("failed to call a member function because the passed object is nil", -1);
}
