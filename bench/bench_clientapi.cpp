// Calls from Lua into bindings of the game's values beside hand-written
// lua_CFunctions doing the same work, and beside a call of two integers. The
// counter "ratio" is the binder's time over the hand-written function's;
// "per_scalar" is the binder's time over the binder's two-integer call. The
// map widget's point queries, which game modules make on every mouse move,
// run on the script API's own rows over a map with grounds on all 16 floors;
// so do the g_game rows and the global functions. The thing rows
// (thing:isGround(), creature:getOutfit()) compare with the framework's
// BM_MemberGetter and BM_RectResult of bench_luabinder.
// The data and world bindings' bulk results run over a world of their own.
#include "client/support/datwriter.h"
#include "client/support/sprwriter.h"
#include "client/support/worldmessages.h"
#include "client/support/worldthings.h"

#include <client/game/game.h>
#include <client/lua/client.h>
#include <client/lua/luafunctions.h>
#include <client/map/map.h>
#include <client/protocol/protocolgame.h>
#include <client/things/creature.h>
#include <client/things/item.h>
#include <client/things/luathingcasts.h>
#include <client/things/outfit.h>
#include <client/things/position.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>
#include <client/ui/uimap.h>

#include <framework/core/app/frameworkluafunctions.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>
#include <framework/lua/luainterface.h>

#include "benchgoal.h"
#include "luacallpairs.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <string>
#include <typeinfo>

namespace {

CreaturePtr benchCreature;
// Filled at the end of setUp, once the item types are read; benchCreature is filled earlier there,
// before the functions that return it are bound.
ItemPtr benchItem;
const Position benchPosition(32000, 31000, 7);
UIMapPtr benchMap;
const Position mapCamera(1000, 1000, 7);

const Outfit benchOutfit{.type = 130, .head = 1, .body = 2, .legs = 3, .feet = 4, .addons = 3, .mount = 368,
                         .wings = 5, .aura = 6, .healthBar = 1, .manaBar = 2, .shader = "outfit_rainbow"};

// Expects the table on top of the stack. The pushed value moves it to -2, and lua_setfield pops
// the value, so the table is on top again for the next field.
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

// The state parameter goes unused because luaInterface pushes on the state it holds. The result
// count of 1 relies on that being the state running this function.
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

// The index must be positive: each lua_getfield leaves a value on the stack, so a negative index
// would point elsewhere by the second read. A missing field reads as 0, which is what
// lua_tointeger gives for nil. The three values are popped together, leaving the stack as it was.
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

// The features are asked on every call because BM_CreatureOutfit switches them between runs. With
// the five off the table gets 6 keys, which fit the 8 reserved; with all on it gets 13, so the
// ninth key makes Lua grow the table.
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
        // The key goes below the object, so the table is at -3 when lua_rawset takes both off the
        // stack. The result is keyed by container id, not by a running index.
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
        // The five members go into array slots 1 to 5 in this order, so a script reads the name as
        // vip[1] and the notify flag as vip[5].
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
        // The stack holds the outer table, the id and the finished inner table here, which puts
        // the outer one at -3.
        lua_rawset(L, -3);
    }
    return 1;
}

// The object of a member call: what the binder's object cast does by hand.
template<class T>
T* rawObject(lua_State* L)
{
    // The userdata's block holds a LuaObject pointer. lua_touserdata gives null for a value that
    // is no userdata, and the dynamic_cast gives null for an object of another class; both end in
    // the Lua error, which does not return, so callers can use the result unchecked.
    auto** block = static_cast<LuaObject**>(lua_touserdata(L, 1));
    T* object = block ? dynamic_cast<T*>(*block) : nullptr;
    if(!object)
        luaL_error(L, "not a %s", typeid(T).name());
    return object;
}

int rawIsGround(lua_State* L)
{
    lua_pushboolean(L, rawObject<Thing>(L)->isGround());
    return 1;
}

int rawCreatureOutfit(lua_State* L)
{
    // Called for its type check alone. The fields pushed come from benchOutfit, which the
    // creature's own outfit matches in all but the look type, so the work is alike.
    rawObject<Creature>(L);
    return rawOutfit(L);
}

Point rawReadPoint(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TTABLE);
    lua_getfield(L, index, "x");
    lua_getfield(L, index, "y");
    // Both values are still on the stack: x was pushed first and lies at -2, y at -1.
    const Point point(static_cast<int>(lua_tointeger(L, -2)), static_cast<int>(lua_tointeger(L, -1)));
    lua_pop(L, 2);
    return point;
}

int rawMapTile(lua_State* L)
{
    // The widget is argument 1 but is not read from the stack: benchMap is used directly, so this
    // time holds no object check. The point is argument 2, as in the bound call.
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
    // A point that maps to no valid position gives nil instead of a table.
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
    // The same 860 is passed to Layout::of for the file's bytes below; change the two together so
    // that the file is written for the version in force.
    g_game.setClientVersion(860);
    g_game.enableFeature(18);
    g_things.init();
    datwriter::File file;
    // The file's only item entry, created below as id 100.
    file.items = {datwriter::Entry{{datwriter::Attribute::u16(ThingAttrGround, 150)}}};
    FileStream types("/bench.dat", datwriter::fileBytes(file, datwriter::Layout::of(860, true, false, false)));
    g_things.readDat(types);
    // One sprite gives the map its tile size.
    const sprwriter::ClassicSprite sprite{true, sprwriter::runs({{0, std::vector<sprwriter::Pixel>(32 * 32, {90, 140, 60, 255})}})};
    g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/bench.spr", sprwriter::classicFile(1, {sprite})));
    // 16 floors of 41 x 41 squares, 26,896 grounds in all. The 20 squares on each side of the
    // camera reach well past the 7 and 5 that the widget shows.
    for(int z = 0; z <= 15; ++z)
        for(int y = mapCamera.y - 20; y <= mapCamera.y + 20; ++y)
            for(int x = mapCamera.x - 20; x <= mapCamera.x + 20; ++x)
                g_map.addThing(Item::create(100, 1), Position(x, y, int16_t(z)));
    benchMap = UIMap::create();
    // 480 x 352 pixels, which at 32 pixels a tile is the 15 x 11 view. mapPoint is worked out from
    // the same tile size.
    benchMap->setRect(Rect(0, 0, 15 * 32, 11 * 32));
    benchMap->setCameraPosition(mapCamera);
    // Events queued by the steps above run here, not later between timed calls.
    g_dispatcher.poll();
    // The two UIMap rows pass this global, "object", as their first argument.
    luaInterface.pushObject(benchMap);
    luaInterface.setGlobal("object");
    lua_State* L = luaInterface.getLuaState();
    lua_register(L, "raw_map_tile", rawMapTile);
    lua_register(L, "raw_map_position", rawMapPosition);
}

void setUp()
{
    // Every row calls this, and the benchmark library may call one row several times while it
    // settles the iteration count, so only the first call does the work.
    static bool done = false;
    if(done)
        return;
    done = true;
    luaInterface.init();
    // The whole script API, registered once before any object is pushed: a
    // class registered again would not reach the objects pushed before it.
    registerFrameworkLuaFunctions();
    g_client.registerLuaFunctions();
    // These are the features rawOutfit asks for before it adds the optional fields.
    for(int feature : {12, 44, 104, 106, 113})
        g_game.enableFeature(feature);
    benchCreature = stdext::make_shared_object<Creature>();
    // Look type 0 needs no creature types; every other field is the bench outfit's.
    Outfit outfit = benchOutfit;
    outfit.type = 0;
    benchCreature->setOutfit(outfit);
    luaInterface.bindGlobalFunction("bound_add", [](int a, int b) { return a + b; });
    luaInterface.bindGlobalFunction("bound_creature", [] { return benchCreature; });
    luaInterface.bindGlobalFunction("bound_position", [] { return benchPosition; });
    luaInterface.bindGlobalFunction("bound_angle", &getAngleFromPos);
    luaInterface.bindGlobalFunction("bound_outfit", [] { return benchOutfit; });

    // Ids 0 to 15, the sixteen containers of the row BM_GameContainers16.
    for(int id = 0; id < 16; ++id)
        g_game.processOpenContainer(id, nullptr, "bag", 8, false, {}, true, false, 0, 0);
    // The values vary with the id: 7 gives state 1, icon 7 and no notification, 8 gives state 2,
    // icon 8 and a notification.
    for(uint32_t id = 1; id <= 100; ++id)
        g_game.processVipAdd(id, "Friend " + std::to_string(id), id % 3, "met at the docks", int(id % 10), id % 2 == 0);

    lua_State* L = luaInterface.getLuaState();
    // The raw functions become globals under the names that the rows pass to comparePair.
    lua_register(L, "raw_add", rawAdd);
    lua_register(L, "raw_is_online", rawIsOnline);
    lua_register(L, "raw_direction", rawDirection);
    lua_register(L, "raw_containers", rawContainers);
    lua_register(L, "raw_vips", rawVips);
    lua_register(L, "raw_creature", rawCreature);
    lua_register(L, "raw_position", rawPosition);
    lua_register(L, "raw_angle", rawAngle);
    lua_register(L, "raw_outfit", rawOutfit);
    lua_register(L, "raw_is_ground", rawIsGround);
    lua_register(L, "raw_creature_outfit", rawCreatureOutfit);
    push_luavalue(benchCreature);
    lua_setglobal(L, "benchCreature");
    // Has to run before the item below is created, since it reads the file that defines type 100.
    setUpMap();
    // Item type 100 of the map's file is a ground.
    benchItem = Item::create(100, 1);
    push_luavalue(benchItem);
    lua_setglobal(L, "benchItem");
}

// The binder's two-integer call, measured once for the per_scalar counters.
double scalarNanos()
{
    // The static keeps the first result, so all rows divide by the same figure. bound_add must be
    // registered by then, which comparePair ensures by calling setUp first.
    static const double nanos = [] {
        const int loop = luabench::makeLoop("bound_add", "f(i, 2)");
        // A warm-up run whose time is dropped.
        luabench::runLoop(loop);
        double total = 0;
        constexpr int rounds = 200;
        for(int i = 0; i < rounds; ++i)
            total += luabench::runLoop(loop);
        luaInterface.unref(loop);
        // The total covers 200 rounds of callsPerLoop calls each, so this is nanoseconds for one
        // call.
        return total / (rounds * luabench::callsPerLoop);
    }();
    return nanos;
}

void comparePair(benchmark::State& state, const std::string& bound, const std::string& raw, const std::string& body)
{
    setUp();
    // The text of locals goes before the loop, and each row's body picks the ones it needs. a and
    // b are 3 squares apart in x and 2 in y; point is mapPoint written out, 229 and 169. Reading
    // item and creature into locals keeps a global lookup out of the calls.
    const double nanos =
        luabench::comparePair(state, bound, raw, body,
                              "local a, b = {x = 100, y = 200, z = 7}, {x = 103, y = 198, z = 7} "
                              "local point = {x = 229, y = 169} local item, creature = benchItem, benchCreature");
    // A binding that takes 300 ns where the two-integer call takes 100 gives 3.
    state.counters["per_scalar"] = nanos / scalarNanos();
    // The tables this row left behind are collected now, so the next row does not pay for them.
    luaInterface.collectGarbage();
}

// The same call as the scalar baseline, so its per_scalar should come out near 1; a value far off
// shows how noisy the run is.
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
// The function is taken from the class table and given the object as an argument, so finding the
// method through the object is not part of the time.
void BM_ThingIsGround(benchmark::State& state) { comparePair(state, "Thing.isGround", "raw_is_ground", "f(item)"); }
// Argument 0: the five outfit features off; 1: all on.
void BM_CreatureOutfit(benchmark::State& state)
{
    for(int feature : {12, 44, 104, 106, 113})
        g_game.setFeature(feature, state.range(0) != 0);
    comparePair(state, "Creature.getOutfit", "raw_creature_outfit", "f(creature)");
    // The rows share one g_game, so the features go back on whatever the argument was.
    for(int feature : {12, 44, 104, 106, 113})
        g_game.enableFeature(feature);
}
// Column 7 and row 5 of the view, counted from 0, so its middle tile, and 5 and 9 pixels into it:
// (229, 169). comparePair repeats these numbers in its Lua text; change both together.
const Point mapPoint(7 * 32 + 5, 5 * 32 + 9);
void BM_UIMapGetTile(benchmark::State& state)
{
    // Called ahead of comparePair because the check below already needs benchMap.
    setUp();
    // Without a tile both functions would return nil, and the row would time no object push at
    // all.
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
// A trivial getter costs no more than a hand-written C function, within noise.
VK_BENCH_REPORTED_GOAL("BM_GameIsOnline", "ratio", "raw_is_online (in the run)", 1.2);
BENCHMARK(BM_GameContainers16);
BENCHMARK(BM_GameVips100);
BENCHMARK(BM_DirectionFromPos);
BENCHMARK(BM_ThingIsGround);
BENCHMARK(BM_CreatureOutfit)->Arg(0)->Arg(1);
BENCHMARK(BM_UIMapGetTile);
BENCHMARK(BM_UIMapGetPosition);

// Bulk results of the game's data and world bindings (the registered ones),
// each beside a hand-written lua_CFunction that pushes the same objects; and
// a map description parsed with the tiles' script callbacks on against off.
namespace {

// Calls in one timed loop. compareBulk divides by it, so the microseconds it reports are for one
// call.
constexpr int BulkCalls = 20;
const Position worldCentre(1000, 1000, 7);
constexpr uint16_t BulkItem = 100;

// 10^4 item types; 10^4 tiles on floor 7 (100 x 100), 1000 of them with an
// item; 100 creatures around the centre.
void setUpWorld()
{
    static bool done = false;
    if(done)
        return;
    done = true;
    // Comes first because it registers the bindings and builds the widget's map, which the lines
    // below clear. Run after them, it would add its grounds to this world.
    setUp();
    // The map widget's world goes: these results count only what is built here.
    g_map.clean();
    g_dispatcher.poll();
    // Drops the widget's single item type, so that the types read next are the only ones.
    g_things.terminate();
    g_things.init();
    datwriter::File file;
    file.items.resize(10000);
    FileStream stream("/bulk.dat", datwriter::fileBytes(file, datwriter::Layout::of(860, true, false, false)));
    g_things.readDat(stream);
    g_map.setAwareRange(AwareRange{8, 11, 9, 10});
    g_map.setCentralPosition(worldCentre);
    // The squares run from 950 to 1049 in x and y. A tile is made even where nothing is put on it,
    // so all 10,000 count.
    for(int y = 0; y < 100; ++y) {
        for(int x = 0; x < 100; ++x) {
            const Position position(worldCentre.x - 50 + x, worldCentre.y - 50 + y, 7);
            g_map.getOrCreateTile(position);
            // 100 is a multiple of 10, so this picks the columns 0, 10, 20 and so on: ten items a
            // row, 1000 over the 100 rows.
            if((y * 100 + x) % 10 == 0)
                g_map.addThing(Item::create(BulkItem), position);
        }
    }
    // A 10 x 10 block from 995 to 1004 in x and y, one creature a square; i = 37 stands at (1002,
    // 998). Each has an id of its own.
    for(int i = 0; i < 100; ++i) {
        auto creature = stdext::make_shared_object<Creature>();
        creature->setId(uint32_t(0x10000000 + i));
        g_map.addThing(creature, Position(worldCentre.x - 5 + i % 10, worldCentre.y - 5 + i / 10, 7));
    }
}

void runLua(const std::string& chunk)
{
    // The loaded chunk is left on the stack as a function, and the call runs it with no arguments
    // and no results.
    luaInterface.loadBuffer(chunk, "=bench");
    luaInterface.call(0, 0);
}

template<class List>
int pushObjects(lua_State* L, const List& objects)
{
    // Room for all the objects is reserved at once, so the table does not grow while it is filled.
    // The slots start at 1, which lets the Lua side take the length with #.
    lua_createtable(L, int(objects.size()), 0);
    int index = 0;
    for(const auto& object : objects) {
        luaInterface.pushObject(object);
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int rawTiles(lua_State* L) { return pushObjects(L, g_map.getTiles(int(lua_tointeger(L, 1)))); }
int rawThingTypes(lua_State* L) { return pushObjects(L, g_things.getThingTypes(ThingCategory(lua_tointeger(L, 1)))); }
int rawSpectators(lua_State* L)
{
    return pushObjects(L, g_map.getSpectators(rawReadPosition(L, 1), lua_toboolean(L, 2) != 0));
}
int rawItemsById(lua_State* L)
{
    const auto found = g_map.findItemsById(uint16_t(lua_tointeger(L, 1)), uint32_t(lua_tointeger(L, 2)));
    lua_newtable(L);
    // The key is a new position table and the value is the item. The result therefore has no array
    // part to measure with #, and BM_BulkItemsById counts its entries with pairs.
    for(const auto& [position, item] : found) {
        lua_createtable(L, 0, 3);
        setInteger(L, "x", position.x);
        setInteger(L, "y", position.y);
        setInteger(L, "z", position.z);
        luaInterface.pushObject(item);
        lua_rawset(L, -3);
    }
    return 1;
}

// Both loops of BulkCalls calls in turn; "ratio" is the binding's time over
// the hand-written function's, "objects" the length of one result.
void compareBulk(benchmark::State& state, const std::string& bound, lua_CFunction raw, const std::string& args,
                 const std::string& count)
{
    setUpWorld();
    lua_State* L = luaInterface.getLuaState();
    // Each row puts its own function under this one name. A loop reads the name once, when it is
    // built, and keeps the function in a local.
    lua_register(L, "raw_bulk", raw);
    // For g_map.getTiles the chunk reads "local f = g_map.getTiles return function() local r for i
    // = 1, 20 do r = f(-1) end return #r end". Running it gives the inner function, which is kept
    // by reference for the timed calls.
    const auto loop = [&](const std::string& f) {
        luaInterface.loadBuffer("local f = " + f + " return function() local r for i = 1, " + std::to_string(BulkCalls) +
                                    " do r = f(" + args + ") end return " + count + " end",
                                "=bulk");
        luaInterface.call(0, 1);
        return luaInterface.ref();
    };
    const int boundLoop = loop(bound), rawLoop = loop("raw_bulk");
    // The count of the last result is taken inside the timed span, once for every 20 calls and in
    // the same way for both functions.
    const auto time = [&](int ref, double& objects) {
        const auto start = std::chrono::steady_clock::now();
        luaInterface.getRef(ref);
        luaInterface.call(0, 1);
        objects = luaInterface.popValue<double>();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    };
    double boundTime = 0, rawTime = 0, boundObjects = 0, rawObjects = 0;
    for(auto _ : state) {
        boundTime += time(boundLoop, boundObjects);
        rawTime += time(rawLoop, rawObjects);
        // Outside both timed spans, so the counters leave this collection out, though the time the
        // library itself reports for the row includes it.
        luaInterface.collectGarbage();
    }
    // Compares the lengths from the last iteration; a ratio between results of different sizes
    // would mean nothing.
    if(boundObjects != rawObjects)
        state.SkipWithError("the two functions gave results of different lengths");
    const double calls = double(state.iterations()) * BulkCalls;
    // Nanoseconds over calls, then to microseconds: 40,000,000 ns over 10 iterations is 200 calls,
    // so 200 us a call.
    state.counters["binder_us"] = boundTime / calls / 1000;
    state.counters["capi_us"] = rawTime / calls / 1000;
    state.counters["ratio"] = boundTime / rawTime;
    state.counters["objects"] = boundObjects;
    luaInterface.unref(boundLoop);
    luaInterface.unref(rawLoop);
}

void BM_BulkTiles(benchmark::State& state) { compareBulk(state, "g_map.getTiles", rawTiles, "-1", "#r"); }
void BM_BulkThingTypes(benchmark::State& state) { compareBulk(state, "g_things.getThingTypes", rawThingTypes, "0", "#r"); }
void BM_BulkSpectators(benchmark::State& state)
{
    // The position table is built anew for each call, a cost both functions carry.
    compareBulk(state, "g_map.getSpectators", rawSpectators, "{x = 1000, y = 1000, z = 7}, false", "#r");
}
void BM_BulkItemsById(benchmark::State& state)
{
    // The counting function is called in place, since the count has to be a single expression
    // after "return".
    compareBulk(state, "g_map.findItemsById", rawItemsById, "100, 5000",
                "(function() local n = 0 for _ in pairs(r) do n = n + 1 end return n end)()");
}

// Opcode 100 over 18 x 14 squares on floors 7 to 4 (1008 tiles), each with a
// ground and one item, the floors above empty.
std::string worldDescription()
{
    using namespace worldmessages;
    // The ids come from the fixture by name, so the message follows the fixture's item types.
    const auto itemOf = [](const std::string& name) {
        ItemRecord record;
        record.id = worldthings::fixture().id(name);
        record.countOrSubType = 1;
        return record;
    };
    ServerMessageWriter w;
    w.opcode(100).position(worldCentre);
    // The floors are written from 7 down to 0, each as 252 squares. An empty floor is one marker
    // of 251.
    for(int floor = 7; floor >= 0; --floor) {
        if(floor < 4) {
            skip(w, 18 * 14 - 1); // a marker of n stands for n + 1 squares
            continue;
        }
        for(int i = 0; i < 18 * 14; ++i) {
            tileStart(w);
            item(w, itemOf("grass"), false);
            item(w, itemOf("stone"), false);
            // A marker of 0 stands for this one square, so the next tile follows directly.
            skip(w, 0);
        }
    }
    return w.bytes();
}

void BM_TileCallbacks(benchmark::State& state)
{
    const bool callbacks = state.range(0) != 0;
    setUpWorld();
    // Runs once for both arguments and replaces the world that setUpWorld built, thing types
    // included.
    static const std::string bytes = [] {
        g_map.clean();
        g_dispatcher.poll();
        worldthings::install();
        g_game.setProtocolVersion(1100);
        // 9 + 8 + 1 columns and 6 + 7 + 1 rows, the area that worldDescription fills on each
        // floor. The message carries no size of its own, so the two must change together.
        g_map.setAwareRange(AwareRange{6, 9, 7, 8}); // 18 x 14
        runLua("tileCalls = 0 Tile.onAddThing = function() tileCalls = tileCalls + 1 end "
               "Tile.onRemoveThing = function() tileCalls = tileCalls + 1 end");
        return worldDescription();
    }();
    static const ProtocolGamePtr protocol = [] {
        auto p = stdext::make_shared_object<ProtocolGame>();
        p->setGameInitialized();
        return p;
    }();
    g_game.enableTileThingLuaCallback(callbacks);
    // The script's counter is global and outlives a run, so it starts from 0 each time the library
    // calls this row.
    runLua("tileCalls = 0");
    const auto message = stdext::make_shared_object<InputMessage>();
    for(auto _ : state) {
        // Parsing reads the message through, so it is filled again for each pass.
        message->setBuffer(bytes);
        protocol->parseMessage(message);
        // Inside the loop, so that events a parse queues are paid for by that pass and do not pile
        // up.
        g_dispatcher.poll();
    }
    g_game.enableTileThingLuaCallback(false);
    // Adds and removes go into one counter, so the average covers both.
    luaInterface.getGlobal("tileCalls");
    state.counters["lua_calls_per_parse"] = luaInterface.popValue<double>() / double(state.iterations());
    state.counters["tiles"] = double(g_map.getTiles(-1).size());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

// The bulk rows stay below the widget's rows: the library runs them in the order registered, and
// setUpWorld clears the map the widget looks at.
BENCHMARK(BM_BulkTiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulkThingTypes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulkSpectators)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulkItemsById)->Unit(benchmark::kMicrosecond);
// Last, because its first run replaces the world that the bulk rows above measure.
BENCHMARK(BM_TileCallbacks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
