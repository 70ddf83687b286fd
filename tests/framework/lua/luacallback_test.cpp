/*
 * Tests how a Lua function becomes a std::function that C++ can call. Each callback is made from a
 * Lua expression by callbackOf() or cast from a value on the stack. It does not keep its Lua
 * function alive, so a script must hold the function for as long as C++ may call it. A call that
 * fails ends as a log line on stdout, which logOf() captures.
 */
#include "luatest.h"

#include <framework/core/logger.h>

#include <functional>

namespace {

class LuaCallbacks : public LuaTest
{
protected:
    // The callback made from the value of a Lua expression; the value is popped.
    template<class F>
    F callbackOf(const std::string& expression)
    {
        // The return in front makes the expression the chunk's one result, which the call leaves
        // on top of the stack for the cast.
        luaInterface.loadBuffer("return " + expression, "@/callbacks.lua");
        luaInterface.call(0, 1);
        F callback;
        EXPECT_TRUE(luavalue_cast(-1, callback)) << expression;
        luaInterface.pop();
        return callback;
    }

    template<class F>
    static std::string logOf(F f)
    {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

TEST_F(LuaCallbacks, RunWithTheirArgumentsWhileAScriptHoldsThem)
{
    run("received = nil; function keep(...) received = table.concat({...}, ',') return 'ignored' end");
    auto callback = callbackOf<std::function<void(Fw::LogLevel, const std::string&, int64_t)>>("keep");
    callback(Fw::LogError, std::string("a\0b", 3), int64_t(1) << 40);
    // The text is "3,", the three bytes a\0b, a comma and 1099511627776, so 2 + 3 + 1 + 13 = 19
    // bytes. A string cut at its zero byte or an integer cut to 32 bits would change the length.
    EXPECT_EQ(run("return #received .. ' ' .. received:sub(1, 2)"), "19 3,");
    EXPECT_EQ(run("return received:sub(3, 5) == 'a\\0b' and received:sub(7)"), "1099511627776");

    // Copies call the same function; the holder keeps nothing alive.
    auto copy = callback;
    // The global keep still refers to the function, so the collection leaves it callable.
    luaInterface.collectGarbage();
    copy(Fw::LogInfo, "again", 0);
    EXPECT_EQ(run("return received"), "1,again,0");
    setGlobalNil("keep");
}

TEST_F(LuaCallbacks, FailuresAndExpiryAreLoggedNotThrown)
{
    run("function broken() error('callback broke') end");
    auto failing = callbackOf<std::function<void()>>("broken");
    luaInterface.pushInteger(7); // the caller's own stack stays as it was
    const std::string failure = logOf([&] { failing(); });
    EXPECT_NE(failure.find("lua function callback failed: /test.lua:1: callback broke"), std::string::npos) << failure;
    EXPECT_EQ(luaInterface.stackSize(), 1);
    luaInterface.pop();
    setGlobalNil("broken");

    // Referred to by nothing but the holder: gone after a full collection.
    auto orphan = callbackOf<std::function<void()>>("function() expiredRan = true end");
    luaInterface.collectGarbage();
    const std::string expired = logOf([&] { orphan(); });
    EXPECT_NE(expired.find("attempt to call an expired lua function from C++, did you forget to hold a reference for that function?"),
              std::string::npos)
        << expired;
    EXPECT_EQ(run("return expiredRan"), "nil");
}

TEST_F(LuaCallbacks, NilGivesNoCallbackAndOtherValuesAreRefused)
{
    // callbackOf() also expects the cast to succeed: nil converts to an empty std::function, while
    // an integer makes the cast itself fail.
    EXPECT_FALSE(callbackOf<std::function<void()>>("nil"));
    luaInterface.pushInteger(1);
    std::function<void()> callback;
    EXPECT_FALSE(luavalue_cast(-1, callback));
    EXPECT_THROW(luaInterface.popValue<std::function<void()>>(), LuaBadValueCastException);
    luaInterface.pop();
}
