#include "luatest.h"

using LuaValueCasts = LuaTest;

TEST_F(LuaValueCasts, NumbersConvertFromNumbersNumericTextAndNil)
{
    struct Case { const char* value; bool converts; int64_t integer; };
    for(const Case& c : {Case{"nil", true, 0}, Case{"12", true, 12}, Case{"'12'", true, 12}, Case{"-3.9", true, -3},
                         Case{"'abc'", false, 0}, Case{"{}", false, 0}, Case{"true", false, 0}}) {
        luaInterface.loadBuffer(std::string("return ") + c.value, "=value");
        luaInterface.call(0, 1);
        int i = -1;
        EXPECT_EQ(luavalue_cast(-1, i), c.converts) << c.value;
        if(c.converts) {
            EXPECT_EQ(i, c.integer) << c.value;
        }
        uint32_t u = 1;
        EXPECT_EQ(luavalue_cast(-1, u), c.converts) << c.value;
        double d = -1;
        EXPECT_EQ(luavalue_cast(-1, d), c.converts) << c.value;
        luaInterface.pop();
    }
    luaInterface.pushNumber(4294967295.0);
    uint32_t large = 0;
    EXPECT_TRUE(luavalue_cast(-1, large));
    EXPECT_EQ(large, 4294967295u);
    luaInterface.pop();
}

TEST_F(LuaValueCasts, ObjectsOfAnotherClassReadAsNull)
{
    auto widget = stdext::make_shared_object<LuaTestWidget>();
    EXPECT_EQ(push_luavalue(stdext::shared_object_ptr<LuaTestWidget>()), 1);
    EXPECT_TRUE(luaInterface.isNil());
    luaInterface.pop();

    push_luavalue(widget);
    stdext::shared_object_ptr<LuaTestButton> button;
    EXPECT_TRUE(luavalue_cast(-1, button));
    EXPECT_FALSE(button);
    stdext::shared_object_ptr<LuaTestWidget> same;
    EXPECT_TRUE(luavalue_cast(-1, same));
    EXPECT_EQ(same, widget);
    luaInterface.pop();

    luaInterface.pushString("text");
    EXPECT_FALSE(luavalue_cast(-1, same));
    EXPECT_THROW(luaInterface.popValue<LuaObjectPtr>(), LuaBadValueCastException);
    luaInterface.pop();
}
