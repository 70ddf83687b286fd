/*
 * Exercises the Lua interface directly: libraries and loaders, stack balance, value reads, object
 * userdata, strong and weak references, the global environment, collection and shutdown. The tests
 * work on the one global luaInterface, so each pops what it pushes and sets the globals it made
 * back to nil. Shutdown is tried in a child process, because ending the shared state would break
 * the tests that follow.
 */
#include "luatest.h"

#include <cstdlib>

using LuaState = LuaTest;

TEST_F(LuaState, OpensLibrariesBit32AndTheScriptLoaders)
{
    // 12 is 1100 and 10 is 1010 in binary, so the common bit gives 8.
    EXPECT_EQ(run("return bit32.band(12, 10)"), "8");
    EXPECT_EQ(run("return package.loaded.bit32 == bit32"), "true");
    // Returns the first missing name, so a failure tells which function is absent.
    EXPECT_EQ(run(R"(
        local names = { 'arshift', 'band', 'bnot', 'bor', 'btest', 'bxor', 'extract',
                        'lrotate', 'lshift', 'replace', 'rrotate', 'rshift' }
        for _, name in ipairs(names) do
            if type(bit32[name]) ~= 'function' then return name end
        end
        return 'all')"), "all");
    // bit32 results are unsigned: bit 31 alone reads as 2147483648, not as a negative number.
    EXPECT_EQ(run("return bit32.bnot(0) == 0xFFFFFFFF and bit32.lshift(1, 31) == 2147483648"), "true");
    EXPECT_EQ(run("return jit.status()"), "true");
    // Lua 5.1 has four package loaders of its own; the fifth is an added one.
    EXPECT_EQ(run("return #package.loaders .. type(package.loaders[5])"), "5function");
    for(const char* name : {"dofile", "dofiles", "loadfile"}) {
        luaInterface.getGlobal(name);
        EXPECT_TRUE(luaInterface.isCFunction()) << name;
        luaInterface.pop();
    }
}

TEST_F(LuaState, GetGlobalFieldLeavesExactlyOneValue)
{
    run("some_table = { present = 7 }");
    struct Case { const char* global; const char* field; const char* type; };
    // A missing global must act like a missing field: one nil and no error, so a caller can pop
    // one value whatever it asked for.
    for(const Case& c : {Case{"no_such_global", "x", "nil"}, Case{"some_table", "absent", "nil"}, Case{"some_table", "present", "number"}}) {
        luaInterface.getGlobalField(c.global, c.field);
        EXPECT_EQ(luaInterface.stackSize(), 1) << c.global << "." << c.field;
        EXPECT_STREQ(luaInterface.typeName(-1), c.type);
        luaInterface.clearStack();
    }
    // The stack is empty here, so index 5 lies above its top.
    EXPECT_STREQ(luaInterface.typeName(5), "no value");
    setGlobalNil("some_table");
}

TEST_F(LuaState, ReadsValuesWithoutTypeErrors)
{
    luaInterface.newTable();
    EXPECT_EQ(luaInterface.toString(), "");
    EXPECT_FALSE(luaInterface.toObject());
    luaInterface.pop();

    luaInterface.pushInteger(12);
    // Reading a number as text converts it in place on the Lua stack, which is why the type is
    // "string" afterwards.
    EXPECT_EQ(luaInterface.toString(), "12");
    EXPECT_STREQ(luaInterface.typeName(), "string");
    EXPECT_EQ(luaInterface.popString(), "12");

    // The explicit length keeps the zero byte, so three characters must come back instead of one.
    luaInterface.pushString(std::string("a\0b", 3));
    EXPECT_EQ(luaInterface.popString().size(), 3u);

    luaInterface.pushString("text");
    EXPECT_FALSE(luaInterface.popObject());
    luaInterface.pushNil();
    EXPECT_FALSE(luaInterface.popObject());
    luaInterface.pushNumber(0);
    // Lua counts 0 as true; nil and false are the two false values.
    EXPECT_TRUE(luaInterface.popBoolean());
    luaInterface.pushBoolean(false);
    EXPECT_FALSE(luaInterface.popBoolean());
}

TEST_F(LuaState, ClearedObjectUserdataReadsAsNull)
{
    auto widget = stdext::make_shared_object<LuaTestWidget>();
    setGlobalObject("w", widget);
    // One count is the local pointer and the other is the userdata behind the global w.
    EXPECT_EQ(widget->getUseCount(), 2);
    // Calling the finalizer by hand drops the userdata's reference while w still names the
    // userdata.
    run("LuaTestWidget_mt.__gc(w)");
    EXPECT_EQ(widget->getUseCount(), 1);
    luaInterface.getGlobal("w");
    EXPECT_FALSE(luaInterface.toObject());
    luaInterface.pop();
    EXPECT_EQ(run("return w:getFieldsTable()"), "nil");
    setGlobalNil("w");
    // The real collection may finalize the same userdata again; the count staying at 1 shows that
    // it is not released twice.
    luaInterface.collectGarbage();
    EXPECT_EQ(widget->getUseCount(), 1);
}

TEST_F(LuaState, WeakReferencesDoNotKeepValuesAlive)
{
    // Keys count upwards and wrap to 0 after 2147483646, so a key is never negative.
    for(auto [before, after] : {std::pair{0, 1}, {1, 2}, {2147483645, 2147483646}, {2147483646, 0}})
        EXPECT_EQ(nextWeakRefKey(before), after);

    run("kept = {}");
    luaInterface.getGlobal("kept");
    // weakRef takes the value off the stack, which the size check below relies on.
    const int keptKey = luaInterface.weakRef();
    luaInterface.newTable();
    const int droppedKey = luaInterface.weakRef();
    EXPECT_EQ(droppedKey, keptKey + 1);
    EXPECT_EQ(luaInterface.stackSize(), 0);

    // The global still holds the first table, while the second has nothing but its weak reference
    // and is collected.
    luaInterface.collectGarbage();
    luaInterface.getWeakRef(keptKey);
    EXPECT_TRUE(luaInterface.isTable());
    luaInterface.getWeakRef(droppedKey);
    EXPECT_TRUE(luaInterface.isNil());
    luaInterface.pop(2);
    setGlobalNil("kept");
}

TEST_F(LuaState, SwitchesTheGlobalEnvironment)
{
    run("shared_name = 'globals'");
    luaInterface.loadBuffer("return { shared_name = 'sandbox' }", "=env");
    luaInterface.call(0, 1);
    const int env = luaInterface.ref();

    // The chunk is loaded after the switch and finds shared_name in the referenced table.
    luaInterface.setGlobalEnvironment(env);
    luaInterface.loadBuffer("return shared_name", "=inside");
    luaInterface.call(0, 1);
    EXPECT_EQ(luaInterface.popString(), "sandbox");

    // The other tests use the same state, so the normal globals must be back before this one ends.
    luaInterface.resetGlobalEnvironment();
    EXPECT_EQ(run("return shared_name"), "globals");
    luaInterface.unref(env);
    setGlobalNil("shared_name");
}

// A finalizer that collects again must not start a second collection.
class LuaTestCollector : public LuaObject
{
public:
    ~LuaTestCollector() override { luaInterface.collectGarbage(); }
};

TEST_F(LuaState, NestedCollectionDoesNothing)
{
    luaInterface.registerClass<LuaTestCollector>();
    // The temporary pointer is gone after the push, so popping the userdata leaves the object to
    // the collector. Its destructor then calls collectGarbage from inside the running collection.
    push_luavalue(stdext::make_shared_object<LuaTestCollector>());
    luaInterface.pop();
    luaInterface.collectGarbage();
    EXPECT_EQ(run("return 1"), "1");
}

using LuaStateDeathTest = LuaTest;

TEST_F(LuaStateDeathTest, ClosingTwiceIsHarmlessAndLaterReleasesDoNotTouchLua)
{
    // The object still owns a fields table when the state closes. Letting it go afterwards must
    // not reach into the closed state, and exit code 0 also needs getLuaState to be null.
    EXPECT_EXIT(
        {
            auto widget = stdext::make_shared_object<LuaTestWidget>();
            luaInterface.pushBoolean(true);
            widget->setField("flag");
            luaInterface.terminate();
            luaInterface.terminate();
            widget = nullptr;
            std::exit(luaInterface.getLuaState() == nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
