/*
 * Builds the one Lua state that this program's tests share and implements the fixture they run on.
 * A global test environment starts PhysicsFS, the Lua interface and the thing types, then
 * registers the framework's bindings, the client's and a test table `t`, whose functions pass
 * values through the binding templates. The fixture sends chunks to runLuaChunk and checks that
 * the Lua stack is as deep afterwards as before. Globals outlive a test, so a test has to clear
 * those it sets.
 */
#include "clientluatest.h"
#include "support/luarun.h"

#include <client/game/game.h>
#include <client/lua/client.h>
#include <client/things/creature.h>
#include <client/things/imbuementdata.h>
#include <client/things/item.h>
#include <client/things/luathingcasts.h>
#include <client/things/outfit.h>
#include <client/things/thingtypemanager.h>
#include <client/things/luatuplelist.h>

#include <framework/core/app/frameworkluafunctions.h>
#include <framework/stdext/exception.h>

#include <physfs.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

// A class whose rows show which object class a row casts to (global: Lua
// class names are the program's class names).
class RowsTestItem : public Item
{
};

namespace {

// Bindings over client types, made with the same templates as the API's.
void registerTestBindings()
{
    // u64 answers with decimal text because a Lua number is a double here: pushed back as a
    // number, a large value could lose its low digits before the check sees them.
    luabinder::registerSingleton("t", &g_game)
        .function("bool", [](bool b) { return b; })
        .function("int", [](int i) { return i; })
        .function("uint8", [](uint8_t i) { return i; })
        .function("u64", [](uint64_t i) { return std::to_string(i); })
        .function("string", [](const std::string& s) { return s; })
        .function("position", [](const Position& p) { return std::make_tuple(p.x, p.y, p.z); })
        .function("pushPosition", [](int x, int y, int z) { return Position(x, y, static_cast<int16_t>(z)); })
        .function("twoPositions", [](const Position& a, const Position& b) { return a.x + b.x; })
        .function("outfit", [](const Outfit& o) { return o; })
        .function("outfitCategory", [](const Outfit& o) { return static_cast<int>(o.category); })
        .function("outfitShader", [](const Outfit& o) { return o.shader; })
        .function("item", [](const ItemPtr& item) { return item ? "item" : "null"; })
        .function("color", [] { return Color(1.0f, 0.5f, 0.0f, 1.0f); })
        .function("light", [] { return Light{}; })
        .function("market", [] { return MarketData{"sword", 3, 20, 1, 2400, 2401}; })
        .function("imbuement", [](bool withSources) {
            // The numbers sit high in their ranges: 3000000000 and 4000000000 exceed the signed
            // 32-bit limit of 2147483647, 65535 fills 16 bits and 255 fills 8. A push through a
            // narrower or signed type would change them.
            ImbuementData data;
            data.id = 3000000000u;
            data.name = "Vampirism";
            data.imageId = 65535;
            data.premiumOnly = true;
            data.cost = 4000000000u;
            data.successRate = 255;
            if(withSources) {
                data.sources.emplace_back(nullptr, "from nowhere");
                data.sources.emplace_back(Item::create(3031, 5), "from a rat");
            }
            return data;
        })
        .function("set", [] { return std::set<int>{5, -2, 9, 0}; })
        .function("directions", [](const std::vector<Qln::Direction>& d) { return d; })
        .function("positionMap", [] {
            return std::map<Position, int>{{Position(1, 2, 3), 10}, {Position(4, 5, 6), 20}};
        })
        .function("tupleMap", [] {
            // The wrapper refers to the map: it must outlive the push.
            static const std::map<int, std::tuple<std::string, int>> map{{1, {"a", 2}}, {3, {"b", 4}}};
            return luaEventValue(map);
        })
        .function("holes", [] {
            // The null stands between two creatures, so a push that skipped it would move the
            // third element to index 2.
            return std::vector<CreaturePtr>{stdext::make_shared_object<Creature>(), nullptr,
                                            stdext::make_shared_object<Creature>()};
        })
        .function("void", [](int) {})
        .function("tuple", [] { return std::make_tuple(std::vector<int>{1, 2}, 7); })
        .function("throw", [] { throw stdext::exception("no such thing"); })
        .function("setFeature", [](int feature, bool on) { g_game.setFeature(feature, on); })
        .function("creatureName", luabinder::make_mem_func(&Creature::getName));
    // Both rows call Thing::isItem, so a difference in how they treat an object comes from the
    // class argument alone.
    luabinder::registerClass<RowsTestItem, Item>()
        .method<Thing>("anyThing", &Thing::isItem)
        .method("ownClass", &Thing::isItem);
}

// GoogleTest runs SetUp before the first test and TearDown after the last, so the state is built
// once, not per test.
class ClientLuaEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // As in a run, files resolve through PhysicsFS (crosshairs, sprite files);
        // no data decoder: the tests' files are plain.
        PHYSFS_init(nullptr);
        luaInterface.init();
        // Things answer their flag tests from the thing types, the null type at least.
        g_things.init();
        registerFrameworkLuaFunctions();
        g_client.registerLuaFunctions();
        // Last, because RowsTestItem names Item as its base and the bindings above deal in client
        // types.
        registerTestBindings();
    }
    void TearDown() override
    {
        // The Lua state ends before the thing types although it also started before them: things
        // still held by scripts are let go while the types they consult exist.
        luaInterface.terminate();
        PHYSFS_deinit();
        g_things.terminate();
    }
};

// Registration has to happen before RUN_ALL_TESTS, which the static initialiser ensures.
// GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new ClientLuaEnvironment);

} // namespace

void ClientLuaTest::TearDown()
{
    // An expectation rather than an assertion, so that the clearing below still runs and a
    // leftover value is not charged to the next test.
    EXPECT_EQ(luaInterface.stackSize(), 0);
    luaInterface.clearStack();
    EXPECT_EQ(luaInterface.getBoundCallDepth(), 0);
}

std::string ClientLuaTest::run(const std::string& chunk)
{
    // Compared with the depth at entry, not with zero, so a test may hold values on the stack
    // while it runs a chunk.
    const int base = luaInterface.stackSize();
    std::string result = runLuaChunk(chunk);
    EXPECT_EQ(luaInterface.stackSize(), base);
    return result;
}

void ClientLuaTest::setGlobalObject(const std::string& name, const LuaObjectPtr& object)
{
    // setGlobal takes the pushed value off the stack again. From then on the global refers to the
    // object, until a chunk sets the name to nil.
    push_luavalue(object);
    luaInterface.setGlobal(name);
}
