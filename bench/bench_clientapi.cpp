// Calls from Lua into bindings of the game's values beside hand-written
// lua_CFunctions doing the same work, and beside a call of two integers. The
// counter "ratio" is the binder's time over the hand-written function's;
// "per_scalar" is the binder's time over the binder's two-integer call. The
// map widget's point queries, which game modules make on every mouse move,
// run on the script API's own rows over a map with grounds on all 16 floors;
// so do the g_game rows and the global functions.
#include "client/support/datwriter.h"

#include <client/game/game.h>
#include <client/lua/luafunctions.h>
#include <client/map/map.h>
#include <client/things/creature.h>
#include <client/things/item.h>
#include <client/things/luathingcasts.h>
#include <client/things/outfit.h>
#include <client/things/position.h>
#include <client/things/thingtypemanager.h>
#include <client/ui/uimap.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>
#include <framework/lua/luainterface.h>

#include "luacallpairs.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>

namespace {

CreaturePtr benchCreature;
const Position benchPosition(32000, 31000, 7);
UIMapPtr benchMap;
const Position mapCamera(1000, 1000, 7);

const Outfit benchOutfit{.type = 130, .head = 1, .body = 2, .legs = 3, .feet = 4, .addons = 3, .mount = 368,
                         .wings = 5, .aura = 6, .healthBar = 1, .manaBar = 2, .shader = "outfit_rainbow"};

void setInteger(lua_State* L, const char* key, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

int rawAdd(lua_State* L)
{
    lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
    return 1;
}

int rawCreature(lua_State*)
{
    luaInterface.pushObject(benchCreature);
    return 1;
}

int rawPosition(lua_State* L)
{
    lua_createtable(L, 0, 3);
    setInteger(L, "x", benchPosition.x);
    setInteger(L, "y", benchPosition.y);
    setInteger(L, "z", benchPosition.z);
    return 1;
}

Position rawReadPosition(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TTABLE);
    Position position;
    lua_getfield(L, index, "x");
    position.x = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_getfield(L, index, "y");
    position.y = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_getfield(L, index, "z");
    position.z = static_cast<int16_t>(lua_tointeger(L, -1));
    lua_pop(L, 3);
    return position;
}

int rawAngle(lua_State* L)
{
    const Position to = rawReadPosition(L, 2);
    const Position from = rawReadPosition(L, 1);
    lua_pushnumber(L, getAngleFromPos(from, to));
    return 1;
}

int rawOutfit(lua_State* L)
{
    const Outfit& o = benchOutfit;
    lua_createtable(L, 0, 8);
    setInteger(L, "type", o.type);
    setInteger(L, "auxType", o.auxType);
    if(g_game.getFeature(44))
        setInteger(L, "addons", o.addons);
    setInteger(L, "head", o.head);
    setInteger(L, "body", o.body);
    setInteger(L, "legs", o.legs);
    setInteger(L, "feet", o.feet);
    if(g_game.getFeature(12))
        setInteger(L, "mount", o.mount);
    if(g_game.getFeature(104)) {
        setInteger(L, "wings", o.wings);
        setInteger(L, "aura", o.aura);
    }
    if(g_game.getFeature(106)) {
        lua_pushlstring(L, o.shader.data(), o.shader.size());
        lua_setfield(L, -2, "shader");
    }
    if(g_game.getFeature(113)) {
        setInteger(L, "healthBar", o.healthBar);
        setInteger(L, "manaBar", o.manaBar);
    }
    return 1;
}

int rawIsOnline(lua_State* L)
{
    lua_pushboolean(L, g_game.isOnline());
    return 1;
}

int rawDirection(lua_State* L)
{
    const Position to = rawReadPosition(L, 2);
    const Position from = rawReadPosition(L, 1);
    lua_pushinteger(L, getDirectionFromPos(from, to));
    return 1;
}

int rawContainers(lua_State* L)
{
    lua_newtable(L);
    for(const auto& [id, container] : g_game.getContainers()) {
        lua_pushinteger(L, id);
        luaInterface.pushObject(container);
        lua_rawset(L, -3);
    }
    return 1;
}

int rawVips(lua_State* L)
{
    lua_newtable(L);
    for(const auto& [id, vip] : g_game.getVips()) {
        const auto& [name, state, description, icon, notify] = vip;
        lua_pushinteger(L, id);
        lua_createtable(L, 5, 0);
        lua_pushlstring(L, name.data(), name.size());
        lua_rawseti(L, -2, 1);
        lua_pushinteger(L, state);
        lua_rawseti(L, -2, 2);
        lua_pushlstring(L, description.data(), description.size());
        lua_rawseti(L, -2, 3);
        lua_pushinteger(L, icon);
        lua_rawseti(L, -2, 4);
        lua_pushboolean(L, notify);
        lua_rawseti(L, -2, 5);
        lua_rawset(L, -3);
    }
    return 1;
}

Point rawReadPoint(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TTABLE);
    lua_getfield(L, index, "x");
    lua_getfield(L, index, "y");
    const Point point(static_cast<int>(lua_tointeger(L, -2)), static_cast<int>(lua_tointeger(L, -1)));
    lua_pop(L, 2);
    return point;
}

int rawMapTile(lua_State* L)
{
    const TilePtr tile = benchMap->getTile(rawReadPoint(L, 2));
    if(tile)
        luaInterface.pushObject(tile);
    else
        lua_pushnil(L);
    return 1;
}

int rawMapPosition(lua_State* L)
{
    const Position position = benchMap->getPosition(rawReadPoint(L, 2));
    if(!position.isValid()) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 3);
    setInteger(L, "x", position.x);
    setInteger(L, "y", position.y);
    setInteger(L, "z", position.z);
    return 1;
}

// A ground type on every floor around the camera, and a map widget of 15 x 11 tiles over it.
void setUpMap()
{
    luaInterface.registerClass<UIWidget>();
    clientlua::registerTile();
    clientlua::registerUIMap();
    g_game.setClientVersion(860);
    g_game.enableFeature(18);
    g_things.init();
    datwriter::File file;
    file.items = {datwriter::Entry{{datwriter::Attribute::u16(ThingAttrGround, 150)}}};
    FileStream types("/bench.dat", datwriter::fileBytes(file, datwriter::Layout::of(860, true, false, false)));
    g_things.readDat(types);
    for(int z = 0; z <= 15; ++z)
        for(int y = mapCamera.y - 20; y <= mapCamera.y + 20; ++y)
            for(int x = mapCamera.x - 20; x <= mapCamera.x + 20; ++x)
                g_map.addThing(Item::create(100, 1), Position(x, y, int16_t(z)));
    benchMap = UIMap::create();
    benchMap->setRect(Rect(0, 0, 15 * 32, 11 * 32));
    benchMap->setCameraPosition(mapCamera);
    g_dispatcher.poll();
    luaInterface.pushObject(benchMap);
    luaInterface.setGlobal("object");
    lua_State* L = luaInterface.getLuaState();
    lua_register(L, "raw_map_tile", rawMapTile);
    lua_register(L, "raw_map_position", rawMapPosition);
}

void setUp()
{
    static bool done = false;
    if(done)
        return;
    done = true;
    luaInterface.init();
    luaInterface.registerClass<Thing>();
    luaInterface.registerClass<Creature, Thing>();
    benchCreature = stdext::make_shared_object<Creature>();
    for(int feature : {12, 44, 104, 106, 113})
        g_game.enableFeature(feature);
    luaInterface.bindGlobalFunction("bound_add", [](int a, int b) { return a + b; });
    luaInterface.bindGlobalFunction("bound_creature", [] { return benchCreature; });
    luaInterface.bindGlobalFunction("bound_position", [] { return benchPosition; });
    luaInterface.bindGlobalFunction("bound_angle", &getAngleFromPos);
    luaInterface.bindGlobalFunction("bound_outfit", [] { return benchOutfit; });

    clientlua::registerGame();
    clientlua::registerGlobalFunctions();
    clientlua::registerContainer();
    for(int id = 0; id < 16; ++id)
        g_game.processOpenContainer(id, nullptr, "bag", 8, false, {}, true, false, 0, 0);
    for(uint32_t id = 1; id <= 100; ++id)
        g_game.processVipAdd(id, "Friend " + std::to_string(id), id % 3, "met at the docks", int(id % 10), id % 2 == 0);

    lua_State* L = luaInterface.getLuaState();
    lua_register(L, "raw_add", rawAdd);
    lua_register(L, "raw_is_online", rawIsOnline);
    lua_register(L, "raw_direction", rawDirection);
    lua_register(L, "raw_containers", rawContainers);
    lua_register(L, "raw_vips", rawVips);
    lua_register(L, "raw_creature", rawCreature);
    lua_register(L, "raw_position", rawPosition);
    lua_register(L, "raw_angle", rawAngle);
    lua_register(L, "raw_outfit", rawOutfit);
    setUpMap();
}

// The binder's two-integer call, measured once for the per_scalar counters.
double scalarNanos()
{
    static const double nanos = [] {
        const int loop = luabench::makeLoop("bound_add", "f(i, 2)");
        luabench::runLoop(loop);
        double total = 0;
        constexpr int rounds = 200;
        for(int i = 0; i < rounds; ++i)
            total += luabench::runLoop(loop);
        luaInterface.unref(loop);
        return total / (rounds * luabench::callsPerLoop);
    }();
    return nanos;
}

void comparePair(benchmark::State& state, const std::string& bound, const std::string& raw, const std::string& body)
{
    setUp();
    const double nanos = luabench::comparePair(
        state, bound, raw, body,
        "local a, b = {x = 100, y = 200, z = 7}, {x = 103, y = 198, z = 7} local point = {x = 229, y = 169}");
    state.counters["per_scalar"] = nanos / scalarNanos();
    luaInterface.collectGarbage();
}

void BM_ScalarCall(benchmark::State& state) { comparePair(state, "bound_add", "raw_add", "f(i, 2)"); }
void BM_CreatureResult(benchmark::State& state) { comparePair(state, "bound_creature", "raw_creature", "f()"); }
void BM_PositionResult(benchmark::State& state) { comparePair(state, "bound_position", "raw_position", "f()"); }
void BM_TwoPositions(benchmark::State& state) { comparePair(state, "bound_angle", "raw_angle", "f(a, b)"); }
void BM_OutfitResult(benchmark::State& state) { comparePair(state, "bound_outfit", "raw_outfit", "f()"); }
// The singleton forwarder: no object to check.
void BM_GameIsOnline(benchmark::State& state) { comparePair(state, "g_game.isOnline", "raw_is_online", "f()"); }
void BM_GameContainers16(benchmark::State& state) { comparePair(state, "g_game.getContainers", "raw_containers", "f()"); }
void BM_GameVips100(benchmark::State& state) { comparePair(state, "g_game.getVips", "raw_vips", "f()"); }
void BM_DirectionFromPos(benchmark::State& state)
{
    comparePair(state, "getDirectionFromPos", "raw_direction", "f(a, b)");
}
const Point mapPoint(7 * 32 + 5, 5 * 32 + 9);
void BM_UIMapGetTile(benchmark::State& state)
{
    setUp();
    if(!benchMap->getTile(mapPoint))
        state.SkipWithError("no tile under the point");
    comparePair(state, "UIMap.getTile", "raw_map_tile", "f(object, point)");
}
void BM_UIMapGetPosition(benchmark::State& state)
{
    comparePair(state, "UIMap.getPosition", "raw_map_position", "f(object, point)");
}

} // namespace

BENCHMARK(BM_ScalarCall);
BENCHMARK(BM_CreatureResult);
BENCHMARK(BM_PositionResult);
BENCHMARK(BM_TwoPositions);
BENCHMARK(BM_OutfitResult);
BENCHMARK(BM_GameIsOnline);
BENCHMARK(BM_GameContainers16);
BENCHMARK(BM_GameVips100);
BENCHMARK(BM_DirectionFromPos);
BENCHMARK(BM_UIMapGetTile);
BENCHMARK(BM_UIMapGetPosition);
