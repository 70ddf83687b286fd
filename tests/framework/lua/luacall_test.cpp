/*
 * Tests the boundary between C++ and Lua in both directions: errors leaving bound functions,
 * errors coming back from scripts, and the stack and log after each call. Chunks are run through
 * run(), which returns results or an uncaught error as text, or are loaded and called directly on
 * luaInterface. LuaCalls covers bound functions, the logger and protectedCall(), which throws
 * unless it is given a string for the error. LuaSafeCall covers safeCall() and the field calls for
 * events, whose failures go to the log. All tests share one Lua stack, so those that work on it
 * directly must leave it empty.
 */
#include "luatest.h"

#include <framework/core/logger.h>
#include <framework/core/stats.h>

#include <stdexcept>
#include <unistd.h>

class LuaCalls : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        // A function taking the LuaInterface works on the stack itself and returns its number of
        // results. The return type is spelled out because a body that just throws would be deduced
        // as void.
        luaInterface.bindGlobalFunction("throw_program_error", [](LuaInterface*) -> int {
            throw stdext::exception("boom");
        });
        luaInterface.bindGlobalFunction("call_lua", [](LuaInterface* lua) {
            // Noted before calling on, so with nested calls the innermost one writes last and its
            // depth remains.
            seenDepth = lua->getBoundCallDepth();
            lua->call(0, 0);
            return 0;
        });
        luaInterface.bindGlobalFunction("current_source", [](LuaInterface* lua) {
            lua->pushString(lua->getCurrentSource());
            return 1;
        });
    }

    // Log lines written while `f` runs.
    template<class F>
    static std::string logOf(F f)
    {
        // `f` must not throw: the capture would then stay open and its text would never be
        // fetched.
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }

    // Static so that the bound lambda can write it without capturing the fixture.
    static inline int seenDepth = 0;
};

TEST_F(LuaCalls, ProgramErrorBecomesOneLuaErrorWithOneTraceback)
{
    const std::string viaPcall = run("local ok, e = pcall(throw_program_error); return e");
    EXPECT_EQ(viaPcall.rfind("C++ call failed: boom\nstack traceback:", 0), 0u) << viaPcall;
    EXPECT_EQ(countOf(viaPcall, "stack traceback:"), 1);

    // Uncaught in the script: the message handler keeps the traceback it already has.
    const std::string uncaught = run("throw_program_error()");
    EXPECT_EQ(uncaught.rfind("error: C++ call failed: boom", 0), 0u) << uncaught;
    EXPECT_EQ(countOf(uncaught, "stack traceback:"), 1);
    // Just false and the message come back; the traceback is part of the message and not a further
    // result.
    EXPECT_EQ(run("return select('#', pcall(throw_program_error))"), "2");
}

TEST_F(LuaCalls, LuaErrorInsideABoundCallStaysALuaError)
{
    // The error crosses call_lua unchanged: no "C++ call failed" in front and no traceback behind.
    const std::string e = run("local ok, e = pcall(call_lua, function() error('inner failure') end); return e");
    EXPECT_EQ(e, "/test.lua:1: inner failure");
    EXPECT_EQ(seenDepth, 1);
    EXPECT_EQ(run("return pcall(call_lua, function() call_lua(function() end) end)"), "true");
    // The outer call has depth 1 and the inner one 2. A depth left over from the failed call above
    // would make this 3.
    EXPECT_EQ(seenDepth, 2);

    // Raised by the Lua library in the middle of the program's own code.
    luaInterface.bindGlobalFunction("set_nil_key", [](LuaInterface* lua) {
        lua->newTable();
        lua->pushNil();
        lua->pushInteger(1);
        // With key and value on top the table lies at -3. The nil key makes the Lua library raise
        // its error here, so the return is not reached.
        lua->rawSet(-3);
        return 0;
    });
    EXPECT_EQ(run("local ok, e = pcall(set_nil_key); return e"), "table index is nil");
}

TEST_F(LuaCalls, OtherExceptionsAreFatal)
{
    luaInterface.bindGlobalFunction("throw_standard_error", [](LuaInterface*) -> int {
        throw std::runtime_error("not ours");
    });
    luaInterface.bindGlobalFunction("throw_int", [](LuaInterface*) -> int { throw 7; });
    for(const char* chunk : {"pcall(throw_standard_error)", "pcall(throw_int)"}) {
        // The statement runs in a child process, whose exit code and error output are checked. The
        // dup2() sends standard output to the error stream, as the match would not see the log
        // otherwise. The scripts' pcall does not stop the exit.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                run(chunk);
            },
            testing::ExitedWithCode(255), "Critical lua error!\nC\\+\\+ call failed:\n@/test.lua\\|fatal error")
            << chunk;
    }
}

TEST_F(LuaCalls, LoggerTracesScriptsWhileABoundCallRuns)
{
    luaInterface.bindGlobalFunction("report", [](LuaInterface*) {
        g_logger.logFunc(Fw::LogWarning, "reported", "void Reporter::report(int)");
        return 0;
    });
    // During a bound call the script's traceback comes between the message and the C++ place, and
    // the signature is cut down to Reporter::report.
    const std::string inCall = logOf([&] { run("report()"); });
    EXPECT_NE(inCall.find("WARNING: reported\nstack traceback:"), std::string::npos) << inCall;
    EXPECT_NE(inCall.find("/test.lua:1: in main chunk"), std::string::npos) << inCall;
    EXPECT_NE(inCall.find("\nat:\n\t[C++]: Reporter::report"), std::string::npos) << inCall;

    // The same line logged with no script running has no script traceback.
    const std::string outside = logOf([] { g_logger.logFunc(Fw::LogWarning, "reported", "void Reporter::report(int)"); });
    EXPECT_EQ(outside, "WARNING: reported\nat:\n\t[C++]: Reporter::report\n");
}

TEST_F(LuaCalls, CurrentSourceAndTraceback)
{
    // The local variable matters: `return current_source()` would be a tail call, which removes
    // the chunk's frame before its source can be read.
    EXPECT_EQ(run("local source = current_source(); return source"), "@/test.lua");
    EXPECT_EQ(luaInterface.getCurrentSource(), "unknown");
    EXPECT_EQ(luaInterface.traceback("message", 0).rfind("message", 0), 0u);
}

TEST_F(LuaCalls, ExceptionTexts)
{
    // Level -1 asks for no traceback and puts the message on its own line; level 0 keeps it on the
    // first line and appends the traceback.
    EXPECT_STREQ(LuaException("plain", -1).what(), "LUA ERROR:\nplain");
    const std::string traced = LuaException("traced", 0).what();
    EXPECT_EQ(traced.rfind("LUA ERROR: traced\nstack traceback:", 0), 0u) << traced;
    const std::string cast = LuaBadValueCastException("table", "int").what();
    EXPECT_EQ(cast.rfind("LUA ERROR: attempt to cast a 'table' lua value to 'int'\nstack traceback:", 0), 0u) << cast;
}

TEST_F(LuaCalls, ProtectedCallResultsAndErrors)
{
    luaInterface.loadBuffer("return 1, 2, 3", "=three");
    // A count of -1 keeps all results, so the three values are reported and left on the stack.
    EXPECT_EQ(luaInterface.protectedCall(0, -1), 3);
    luaInterface.clearStack();

    // A fixed count cuts or pads the three results: 1 keeps the first, 5 adds two nils and 0
    // leaves nothing.
    for(auto [wanted, size] : {std::pair{1, 1}, {5, 5}, {0, 0}}) {
        luaInterface.loadBuffer("return 1, 2, 3", "=three");
        EXPECT_EQ(luaInterface.protectedCall(0, wanted), wanted);
        EXPECT_EQ(luaInterface.stackSize(), size);
        luaInterface.clearStack();
    }

    // Values below the function survive a failure.
    luaInterface.pushString("kept");
    luaInterface.loadBuffer("error('bad')", "=failing");
    auto error = std::make_shared<std::string>();
    // With a string to fill, the failure is returned as 0 results and nothing is thrown. The
    // function and the error message are off the stack, so "kept" is on top again.
    EXPECT_EQ(luaInterface.protectedCall(0, -1, error), 0);
    EXPECT_EQ(error->rfind("failing:1: bad\nstack traceback:", 0), 0u) << *error;
    EXPECT_EQ(luaInterface.popString(), "kept");

    luaInterface.loadBuffer("error('bad')", "=failing");
    std::string thrown;
    const std::string log = logOf([&] {
        // Without that string the failure is logged and thrown. It is caught inside the lambda so
        // that logOf() can finish its capture.
        try {
            luaInterface.protectedCall();
        } catch(const LuaException& e) {
            thrown = e.what();
        }
    });
    EXPECT_EQ(thrown.rfind("LUA ERROR:\nfailing:1: bad", 0), 0u) << thrown;
    EXPECT_NE(log.find("Lua error: failing:1: bad"), std::string::npos) << log;
}

class LuaSafeCall : public LuaCalls
{
protected:
    // Pushes the value of an expression, then safe-calls it with one argument.
    int safeCallOf(const std::string& expression, int expected = -1)
    {
        // Running "return ..." leaves the expression's value on the stack, be it a function,
        // table, nil or number. The chunk name makes errors start with "callee:1:".
        luaInterface.loadBuffer("return " + expression, "=callee");
        luaInterface.call(0, 1);
        luaInterface.pushString("argument");
        return luaInterface.safeCall(1, expected);
    }
};

TEST_F(LuaSafeCall, CallsAFunction)
{
    EXPECT_EQ(safeCallOf("function(a) return a, 2 end"), 2);
    EXPECT_EQ(luaInterface.toString(-2), "argument");
    luaInterface.clearStack();
    // The function returns nothing, so the one expected result is filled with nil.
    EXPECT_EQ(safeCallOf("function() end", 1), 1);
    EXPECT_TRUE(luaInterface.isNil());
    luaInterface.clearStack();
}

TEST_F(LuaSafeCall, WalksATableOfHandlersUntilOneReturnsTrue)
{
    run("calls = ''");
    const std::string handlers =
        "{ function(a) calls = calls .. 1 .. a end, function() calls = calls .. 2; return true end, function() calls = calls .. 3 end }";
    // The first handler returns nothing, so the walk goes on; the second returns true and ends it
    // before the third. A table yields one boolean instead of its handlers' results.
    EXPECT_EQ(safeCallOf(handlers), 1);
    EXPECT_TRUE(luaInterface.popBoolean());
    EXPECT_EQ(run("return calls"), "1argument2");

    // No handler returned true, so the result is false. When 0 results are expected, as below, the
    // boolean is left out.
    EXPECT_EQ(safeCallOf("{ function() return false end, function() end }", 1), 1);
    EXPECT_FALSE(luaInterface.popBoolean());
    EXPECT_EQ(safeCallOf("{ function() return true end }", 0), 0);
    setGlobalNil("calls");
}

TEST_F(LuaSafeCall, NilCallsNothing)
{
    luaInterface.pushString("below");
    // The nil and its argument are both removed, leaving just "below". Expecting 2 results adds
    // two values, for a stack of 3.
    EXPECT_EQ(safeCallOf("nil"), 0);
    EXPECT_EQ(luaInterface.stackSize(), 1);
    EXPECT_EQ(safeCallOf("nil", 2), 2);
    EXPECT_EQ(luaInterface.stackSize(), 3);
    luaInterface.clearStack();
}

TEST_F(LuaSafeCall, FailuresAreLoggedNeverThrown)
{
    struct Case { const char* callee; int expected; int results; const char* logged; };
    // After an error the results are padded to the expected number, with -1 meaning none. A plain
    // function with the wrong number of results keeps what it returned: two stay two when 1 is
    // expected and grow to three when 3 are.
    const Case cases[] = {
        {"function() error('handler failed') end", -1, 0, "protected lua call failed: callee:1: handler failed\nstack traceback:"},
        {"function() error('handler failed') end", 1, 1, "protected lua call failed: callee:1: handler failed\nstack traceback:"},
        {"{ function() end, 'text' }", -1, 0, "protected lua call failed: LUA ERROR: attempt to call a non function\nstack traceback:"},
        {"{ function() error('in table') end }", 1, 1, "protected lua call failed: callee:1: in table\nstack traceback:"},
        {"{ function() return 1, 2 end }", -1, 0, "protected lua call failed: LUA ERROR: function call didn't return the expected number of results"},
        {"function() return 1, 2 end", 1, 2, "protected lua call failed: LUA ERROR: function call didn't return the expected number of results"},
        {"function() return 1, 2 end", 3, 3, "protected lua call failed: LUA ERROR: function call didn't return the expected number of results"},
        {"42", -1, 0, "protected lua call failed: LUA ERROR: attempt to call a non function value"},
    };
    for(const Case& c : cases) {
        luaInterface.pushString("below");
        int results = -1;
        const std::string log = logOf([&] { results = safeCallOf(c.callee, c.expected); });
        EXPECT_EQ(results, c.results) << c.callee;
        // The value pushed first plus the reported results must be all that is left, so a failure
        // neither leaks values nor eats into those below.
        EXPECT_EQ(luaInterface.stackSize(), 1 + c.results) << c.callee;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.callee << "\n" << log;
        EXPECT_LE(countOf(log, "stack traceback:"), 1) << log;
        EXPECT_EQ(luaInterface.toString(1), "below");
        luaInterface.clearStack();
    }
}

TEST_F(LuaSafeCall, EventsOnObjectsAndGlobals)
{
    // Slot 4 is read back at the end, so earlier counts have to go first.
    g_stats.clear(4);
    auto widget = stdext::make_shared_object<LuaTestWidget>();
    setGlobalObject("w", widget);
    EXPECT_EQ(widget->callLuaField("onClick", 1), 0);

    run("function w:onClick(x, y) clicked = tostring(self == w) .. x .. y; return true end");
    // The object goes first as self, followed by the arguments: the handler joins "true", 1 and
    // "b".
    EXPECT_EQ(widget->callLuaField("onClick", 1, std::string("b")), 1);
    EXPECT_TRUE(luaInterface.popBoolean());
    EXPECT_EQ(run("return clicked"), "true1b");
    EXPECT_TRUE(widget->callLuaField<bool>("onClick", 2, 3));
    EXPECT_FALSE(widget->callLuaField<bool>("onMissing"));

    // A typed call reads the last result and leaves none behind.
    run("function w:onPair() return false, true end");
    // Of the results false and true the last one counts.
    EXPECT_TRUE(widget->callLuaField<bool>("onPair"));

    run("g_events = { onStart = function(n) return n * 2 end }");
    EXPECT_EQ(luaInterface.callGlobalField<int>("g_events", "onStart", 21), 42);
    EXPECT_EQ(luaInterface.callGlobalField("g_events", "onMissing"), 0);
    EXPECT_EQ(luaInterface.callGlobalField("g_missing", "onStart"), 0);

    const std::string stats = g_stats.get(4, 10, false);
    // Three calls are counted although the handler ran twice: the first one, made before onClick
    // existed, counts too.
    EXPECT_NE(stats.find("\nLuaTestWidget:onClick|3|"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\ng_events:onStart|1|"), std::string::npos) << stats;

    for(const char* name : {"w", "clicked", "g_events"})
        setGlobalNil(name);
}
