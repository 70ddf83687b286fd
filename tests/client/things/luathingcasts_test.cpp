/*
 * Checks how Position and Light cross between C++ and Lua. A value goes out through push_luavalue
 * and is inspected by a script under the global name value, or a script builds a table that
 * popValue or luavalue_cast reads back. The tests share one interpreter, started once for the
 * suite, and the stack must be empty after each of them.
 */
#include <client/things/luathingcasts.h>

#include <framework/lua/luaexception.h>

#include <gtest/gtest.h>

namespace {

class LuaThingCasts : public testing::Test
{
protected:
    static void SetUpTestSuite() { luaInterface.init(); }
    static void TearDownTestSuite() { luaInterface.terminate(); }
    void TearDown() override { EXPECT_EQ(luaInterface.stackSize(), 0); }

    // Runs `return <expression>` and leaves the value on the stack.
    static void pushResult(const std::string& expression)
    {
        luaInterface.loadBuffer("return " + expression, "=test");
        luaInterface.call(0, 1);
    }

    // A script's view of the value on top of the stack, which is popped.
    static std::string describe(const std::string& function)
    {
        // Storing the value as a global takes it off the stack and lets the expression compiled
        // next refer to it by name.
        luaInterface.setGlobal("value");
        pushResult(function);
        return luaInterface.popValue<std::string>();
    }
};

} // namespace

TEST_F(LuaThingCasts, PositionRoundTrip)
{
    EXPECT_EQ(push_luavalue(Position(1000, -2000, 7)), 1);
    EXPECT_EQ(describe("value.x .. ' ' .. value.y .. ' ' .. value.z"), "1000 -2000 7");

    push_luavalue(Position(1, 2, 3));
    EXPECT_EQ(luaInterface.popValue<Position>(), Position(1, 2, 3));

    // A default Position goes out as nil, which still counts as one pushed value and has to be
    // popped.
    EXPECT_EQ(push_luavalue(Position()), 1);
    EXPECT_TRUE(luaInterface.isNil());
    luaInterface.pop();

    // missing fields read 0
    pushResult("{x = 5}");
    EXPECT_EQ(luaInterface.popValue<Position>(), Position(5, 0, 0));
    // The cast accepts this table although its coordinates make an invalid position: it does not
    // check validity.
    pushResult("{x = 65535, y = 65535, z = 255}");
    EXPECT_FALSE(luaInterface.popValue<Position>().isValid());
}

TEST_F(LuaThingCasts, PositionFromAnythingButATableIsRefused)
{
    for(const char* value : {"'100 100 7'", "nil", "3", "true"}) {
        pushResult(value);
        Position position(1, 2, 3);
        EXPECT_FALSE(luavalue_cast(-1, position)) << value;
        // A refused cast still resets its target: the (1, 2, 3) set above is gone.
        EXPECT_EQ(position, Position()) << value;
        // luavalue_cast only looks at the value at index -1, so it has to be removed here.
        luaInterface.pop();
    }
    pushResult("'text'");
    try {
        luaInterface.popValue<Position>();
        ADD_FAILURE() << "no error";
    } catch(const LuaBadValueCastException& e) {
        EXPECT_NE(std::string(e.what()).find("attempt to cast a 'string' lua value to 'class Position'"),
                  std::string::npos)
            << e.what();
    }
    // popValue throws before it takes the value off, so the string is still on the stack.
    luaInterface.pop();
}

TEST_F(LuaThingCasts, LightShowsColorAndIntensity)
{
    EXPECT_EQ(push_luavalue(Light()), 1);
    // pos and tile go through tostring because concatenating a nil raises an error in Lua.
    EXPECT_EQ(describe("value.color .. ' ' .. value.intensity .. ' ' .. tostring(value.pos) .. ' ' .. tostring(value.tile)"),
              "215 0 nil nil");
    Light light;
    light.color = 12;
    light.intensity = 255;
    push_luavalue(light);
    EXPECT_EQ(describe("value.color .. ' ' .. value.intensity"), "12 255");
}
