/*
 * Checks what LuaEventProbe says about whether an object's "onPing" may be set, against the field
 * lookup and against really raising the event. The fixture's f adds one to the global pings on
 * each call, so the count shows whether a raise reached it. A table of cases sets and clears the
 * field in different ways under one probe, which is asked about a button and a widget in turn. The
 * last test sets the field from C++ instead.
 */
#include "luatest.h"

#include <framework/lua/luaeventprobe.h>

namespace {

using Lookup = LuaInterface::FieldLookup;

class LuaEventProbeTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        button = stdext::make_shared_object<LuaTestButton>();
        widget = stdext::make_shared_object<LuaTestWidget>();
        setGlobalObject("b", button);
        run("pings = 0 f = function(self) pings = pings + 1 end");
    }
    void TearDown() override
    {
        // The names are cleared before the collection, so these globals no longer hold the button
        // and f when it runs.
        setGlobalNil("b");
        run("pings, f = nil");
        luaInterface.collectGarbage();
        LuaTest::TearDown();
    }
    // What the lookup answers for the button's "onPing"; the stack as it was.
    Lookup lookup()
    {
        const int top = luaInterface.stackSize();
        // Present leaves the value on the stack, to be popped here; the other answers leave
        // nothing, which the size check confirms.
        const Lookup found = luaInterface.findObjectField(*button, "onPing");
        if(found == Lookup::Present)
            luaInterface.pop();
        EXPECT_EQ(luaInterface.stackSize(), top);
        return found;
    }
    std::string pingsAfterRaising()
    {
        // callLuaField() returns how many results it left on the stack, and that many are popped.
        luaInterface.pop(button->callLuaField("onPing"));
        return run("return pings");
    }

    stdext::shared_object_ptr<LuaTestButton> button;
    stdext::shared_object_ptr<LuaTestWidget> widget;
};

// Each way a script gives the field a value: what the lookup answers, what
// raising the event finds, and the probe following both at once.
TEST_F(LuaEventProbeTest, FollowsEveryWayOfSettingAndClearingTheField)
{
    struct Case
    {
        const char* name;
        const char* set;
        const char* clear;
        Lookup lookup;
        bool reachesTheBaseClass; // a widget sees it too
    };
    const Case cases[] = {
        {"the object's field", "b.onPing = f", "b.onPing = nil", Lookup::Present, false},
        {"its fields table", "b.mark = 1 b:getFieldsTable().onPing = f", "b:getFieldsTable().onPing = nil", Lookup::Present, false},
        {"the class", "LuaTestButton.onPing = f", "LuaTestButton.onPing = nil", Lookup::Present, false},
        {"the base class", "LuaTestWidget.onPing = f", "LuaTestWidget.onPing = nil", Lookup::Present, true},
        {"a field getter", "LuaTestWidget_fieldmethods.get_onPing = function() return f end",
         "LuaTestWidget_fieldmethods.get_onPing = nil", Lookup::Computed, true},
        {"an index function of the fields table",
         "b.mark = 1 setmetatable(b:getFieldsTable(), {__index = function(_, k) if k == 'onPing' then return f end end})",
         "setmetatable(b:getFieldsTable(), nil)", Lookup::Computed, false},
        {"a replaced object lookup",
         "saved = LuaTestButton_mt.__index LuaTestButton_mt.__index = function(o, k) if k == 'onPing' then return f end return saved(o, k) end",
         "LuaTestButton_mt.__index = saved saved = nil", Lookup::Computed, false},
    };
    // One probe serves all the cases, so an answer left over from one case would fail the checks
    // at the start of the next.
    LuaEventProbe probe("onPing");
    // The expected count grows by one for each raise that reaches f: once where only the button
    // sees the field, twice where the widget does too. Over the table that makes 5 * 1 + 2 * 2 =
    // 9.
    int pings = 0;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookup(), Lookup::Absent);
        EXPECT_FALSE(probe.mayBeSet(*button));
        // Raised while unset, on both classes: raising after the set still finds it.
        EXPECT_EQ(pingsAfterRaising(), std::to_string(pings));
        luaInterface.pop(widget->callLuaField("onPing"));

        run(c.set);
        EXPECT_EQ(lookup(), c.lookup);
        EXPECT_TRUE(probe.mayBeSet(*button));
        EXPECT_EQ(pingsAfterRaising(), std::to_string(++pings));
        // Another object is looked up for itself.
        EXPECT_EQ(probe.mayBeSet(*widget), c.reachesTheBaseClass);
        // Asking about the widget in between must not change the answer for the button.
        EXPECT_TRUE(probe.mayBeSet(*button));
        luaInterface.pop(widget->callLuaField("onPing"));
        EXPECT_EQ(run("return pings"), std::to_string(c.reachesTheBaseClass ? ++pings : pings));

        // Cleared: raising finds nothing; the probe says so once it looks again.
        run(c.clear);
        EXPECT_EQ(pingsAfterRaising(), std::to_string(pings));
        EXPECT_FALSE(probe.mayBeSet(*widget));
        EXPECT_FALSE(probe.mayBeSet(*button));
    }
}

TEST_F(LuaEventProbeTest, FollowsFieldsSetFromTheProgram)
{
    LuaEventProbe probe("onPing");
    EXPECT_FALSE(probe.mayBeSet(*button));
    EXPECT_EQ(pingsAfterRaising(), "0");
    run("return f");
    // getGlobal() pushes f and setField() takes the new value from the top of the stack; the nil
    // pushed below clears the field the same way.
    luaInterface.getGlobal("f");
    button->setField("onPing");
    EXPECT_TRUE(probe.mayBeSet(*button));
    EXPECT_EQ(pingsAfterRaising(), "1");
    luaInterface.pushNil();
    button->setField("onPing");
    // A new probe has no earlier answer to go by, so this reads the field as it stands now.
    EXPECT_FALSE(LuaEventProbe("onPing").mayBeSet(*button));
}

} // namespace
