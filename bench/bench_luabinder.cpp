// Calls from Lua into bound functions beside hand-written lua_CFunctions doing
// the same work. Each benchmark times both loops in turn; the counter "ratio"
// is the binder's time over the bare C API's.
#include "framework/lua/luainterface.h"
#include "luacallpairs.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

class BenchObject : public LuaObject
{
public:
    int getValue() const { return m_value; }

private:
    int m_value = 42;
};

namespace {

// Arguments sit at stack indexes 1 and 2, and a non-numeric one raises a Lua error inside
// luaL_checkinteger. With i = 5 the benchmark's f(i, 2) pushes 7.
int rawAdd(lua_State* L)
{
    lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
    return 1;
}

int rawGetValue(lua_State* L)
{
    // The userdata block stores a pointer to the object, hence the double indirection. A value
    // with another metatable raises a Lua error here and never reaches the cast.
    auto** block = static_cast<LuaObject**>(luaL_checkudata(L, 1, "BenchObject_mt"));
    auto* obj = dynamic_cast<BenchObject*>(*block);
    if(!obj)
        return luaL_error(L, "not a BenchObject");
    lua_pushinteger(L, obj->getValue());
    return 1;
}

int rawRect(lua_State* L)
{
    const Rect rect(1, 2, 3, 4);
    // Presizes the hash part for the four named fields, so filling them causes no rehash.
    lua_createtable(L, 0, 4);
    lua_pushinteger(L, rect.x());
    // The value is on top, so the table is at -2; lua_setfield pops the value and leaves the table
    // on top as the result.
    lua_setfield(L, -2, "x");
    lua_pushinteger(L, rect.y());
    lua_setfield(L, -2, "y");
    lua_pushinteger(L, rect.width());
    lua_setfield(L, -2, "width");
    lua_pushinteger(L, rect.height());
    lua_setfield(L, -2, "height");
    return 1;
}

void setUp()
{
    // Every benchmark enters through here, possibly more than once, so the flag keeps registration
    // to a single run.
    static bool done = false;
    if(done)
        return;
    done = true;
    luaInterface.init();
    luaInterface.registerClass<BenchObject>();
    luaInterface.bindClassMemberFunction<BenchObject>("getValue", &BenchObject::getValue);
    luaInterface.bindGlobalFunction("bound_add", [](int a, int b) { return a + b; });
    luaInterface.bindGlobalFunction("bound_rect", [] { return Rect(1, 2, 3, 4); });

    lua_State* L = luaInterface.getLuaState();
    lua_register(L, "raw_add", rawAdd);
    lua_register(L, "raw_rect", rawRect);
    // The registry name that luaL_checkudata compares the metatable with.
    lua_getglobal(L, "BenchObject_mt");
    // Pops the metatable pushed above, keeping the stack balanced. This must follow registerClass,
    // and rawGetValue fails its check without it.
    lua_setfield(L, LUA_REGISTRYINDEX, "BenchObject_mt");
    lua_register(L, "raw_get_value", rawGetValue);
    push_luavalue(stdext::make_shared_object<BenchObject>());
    lua_setglobal(L, "object");
}

void comparePair(benchmark::State& state, const std::string& bound, const std::string& raw, const std::string& body)
{
    setUp();
    luabench::comparePair(state, bound, raw, body);
}

void BM_ScalarCall(benchmark::State& state) { comparePair(state, "bound_add", "raw_add", "f(i, 2)"); }

// The dot fetches the function without binding a receiver, so the body passes object explicitly.
void BM_MemberGetter(benchmark::State& state) { comparePair(state, "object.getValue", "raw_get_value", "f(object)"); }
void BM_RectResult(benchmark::State& state) { comparePair(state, "bound_rect", "raw_rect", "f()"); }

} // namespace

BENCHMARK(BM_ScalarCall);
BENCHMARK(BM_MemberGetter);
BENCHMARK(BM_RectResult);
