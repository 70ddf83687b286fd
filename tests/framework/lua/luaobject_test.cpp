/*
 * Tests how C++ objects appear in Lua as userdata: identity, per-object fields, methods and
 * accessors found along the class chain, and lifetime. The fixture publishes one widget under two
 * globals and a button of a derived class under a third, so sharing between pushes can be told
 * from inheritance between classes. Lookups on an object meet its own fields, the get_ and set_
 * accessors, and the methods of its class and base classes. The lifetime tests drop holders one by
 * one and force a collection before looking at counts.
 */
#include "luatest.h"

#include <unistd.h>

// Holds a C++ reference to both objects beside the Lua globals, which is why the use counts below
// include one holder outside Lua.
class LuaObjectModel : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        widget = stdext::make_shared_object<LuaTestWidget>();
        button = stdext::make_shared_object<LuaTestButton>();
        setGlobalObject("w", widget);
        setGlobalObject("w2", widget);
        setGlobalObject("b", button);
    }
    // The class tables outlive the objects, so a method or accessor left there would change
    // lookups in later tests. Clearing the globals only makes the userdata unreachable; the
    // collection then releases their references while the Lua state is still in use.
    void TearDown() override
    {
        for(const char* name : {"w", "w2", "b"})
            setGlobalNil(name);
        run("LuaTestWidget.method = nil; LuaTestWidget_fieldmethods.get_size = nil; LuaTestWidget_fieldmethods.set_size = nil");
        luaInterface.collectGarbage();
        LuaTest::TearDown();
    }

    stdext::shared_object_ptr<LuaTestWidget> widget;
    stdext::shared_object_ptr<LuaTestButton> button;
};

TEST_F(LuaObjectModel, PushesOfOneObjectAreDistinctButEqualAndShareFields)
{
    // rawequal compares the userdata themselves, while == goes through the metatable's equality
    // handler and compares the objects behind them.
    EXPECT_EQ(run("return rawequal(w, w2)"), "false");
    EXPECT_EQ(run("return w == w2 and w ~= b"), "true");
    EXPECT_EQ(run("w.note = 'shared'; return w2.note"), "shared");
}

TEST_F(LuaObjectModel, FieldsAreSetReadAndRemovedPerObject)
{
    EXPECT_EQ(run("return w.anything"), "nil");
    // The fields table does not exist until a first field is assigned, so an untouched object
    // answers nil here.
    EXPECT_EQ(run("return w:getFieldsTable()"), "nil");
    EXPECT_EQ(run("w.anything = 5; return w.anything"), "5");
    EXPECT_EQ(run("return w:getFieldsTable().anything"), "5");
    EXPECT_EQ(run("w.anything = nil; return w.anything"), "nil");

    EXPECT_FALSE(widget->hasField("anything"));
    // setField takes its value from the Lua stack, so the push has to come directly before it.
    luaInterface.pushString("from C++");
    widget->setField("label");
    EXPECT_TRUE(widget->hasField("label"));
    EXPECT_EQ(run("return w.label"), "from C++");
    EXPECT_FALSE(button->hasField("label"));
}

TEST_F(LuaObjectModel, FieldNamedLikeAMethodHidesItForThatObjectOnly)
{
    run("function LuaTestWidget:method() return 'method' end");
    EXPECT_EQ(run("return b:method()"), "method");
    // The function becomes a field of w, and an object's own fields are found before class
    // methods. Calling through LuaTestButton or the metatable's methods table skips that field and
    // reaches the class method.
    run("w.method = function() return 'own' end");
    EXPECT_EQ(run("return w:method() .. ' ' .. LuaTestButton.method(b)"), "own method");
    EXPECT_EQ(run("local other = LuaTestWidget_mt; return other.methods.method(w)"), "method");
}

TEST_F(LuaObjectModel, AccessorsOfTheClassChainAreCalled)
{
    run(R"(
        LuaTestWidget_fieldmethods.get_size = function(self) return self == w and 'w size' or 'other size' end
        LuaTestWidget_fieldmethods.set_size = function(self, value) last_set = value end)");
    EXPECT_EQ(run("return w.size"), "w size");
    EXPECT_EQ(run("return b.size"), "other size");
    // The assignment goes to the inherited set_size instead of being stored, which is why b still
    // has no fields table afterwards.
    EXPECT_EQ(run("b.size = 42; return last_set"), "42");
    EXPECT_EQ(run("return b:getFieldsTable()"), "nil");
    setGlobalNil("last_set");
}

TEST_F(LuaObjectModel, FailingGetterIsLoggedAndYieldsNil)
{
    run("LuaTestWidget_fieldmethods.get_size = function() error('no size') end");
    // The getter's error does not reach the snippet, which simply sees nil. The captured standard
    // output is the place where the message can be checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("return w.size"), "nil");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("protected lua call failed: "), std::string::npos) << log;
    EXPECT_NE(log.find("no size"), std::string::npos) << log;
}

TEST_F(LuaObjectModel, DerivedClassesFindTheMethodsOfLuaObject)
{
    EXPECT_EQ(run("return b:getClassName() .. ' ' .. w:getClassName()"), "LuaTestButton LuaTestWidget");
    EXPECT_EQ(run("return type(b.getUseCount) .. type(b.getFieldsTable)"), "functionfunction");
    EXPECT_EQ(run("return getmetatable(LuaTestButton).__index == LuaTestWidget"), "true");
    EXPECT_EQ(run("return getmetatable(LuaTestWidget).__index == LuaObject"), "true");
    EXPECT_EQ(run("return getmetatable(LuaObject)"), "nil");
    EXPECT_EQ(button->getClassName(), "LuaTestButton");
}

TEST_F(LuaObjectModel, MethodsOfLuaObjectCheckTheirSelf)
{
    // The dot call passes no self, which gives the nil object message, while a string fails
    // earlier, in the conversion to an object pointer. getFieldsTable instead answers nil for a
    // wrong self.
    EXPECT_NE(run("return w.getUseCount()").find("C++ call failed: LUA ERROR:\nfailed to call a member function because the passed object is nil"),
              std::string::npos);
    EXPECT_NE(run("return w.getClassName('text')").find("attempt to cast a 'string' lua value to 'class stdext::shared_object_ptr<class LuaObject>'"),
              std::string::npos);
    EXPECT_EQ(run("return w.getFieldsTable('text')"), "nil");
    // Handlers called by hand with missing arguments keep the stack sound.
    EXPECT_EQ(run("return LuaObject.getFieldsTable()"), "nil");
    EXPECT_EQ(run("return LuaTestWidget_mt.__index()"), "nil");
    EXPECT_EQ(run("LuaTestWidget_mt.__newindex(); return 'done'"), "done");
}

TEST_F(LuaObjectModel, UseCountsFollowHoldersAndCollection)
{
    // The program's holder and the two globals' userdata: a member call takes
    // no reference of its own (the userdata on the stack keeps the object).
    EXPECT_EQ(run("return w:getUseCount()"), "3");
    EXPECT_EQ(widget->getUseCount(), 3);

    setGlobalNil("w");
    setGlobalNil("w2");
    // Setting the globals to nil does not lower the count by itself. The two references go when
    // the userdata are collected, taking the count from 3 to 1.
    luaInterface.collectGarbage();
    EXPECT_EQ(widget->getUseCount(), 1);

    // Kept alive by Lua alone until the last userdata goes.
    setGlobalObject("kept", widget);
    // Dropping the C++ pointer leaves the userdata in kept as the sole owner, so the destroyed
    // counter must not move until that one is collected.
    widget = nullptr;
    EXPECT_EQ(LuaTestWidget::destroyed, initialDestroyed);
    EXPECT_EQ(run("kept.x = 1; return kept:getUseCount()"), "1"); // its userdata's reference alone
    setGlobalNil("kept");
    luaInterface.collectGarbage();
    EXPECT_EQ(LuaTestWidget::destroyed, initialDestroyed + 1);
}

TEST_F(LuaObjectModel, FieldsTableIsReleasedWithTheObject)
{
    run("w.data = {}");
    // The reference number is read while the widget still exists, because it is needed after the
    // object is gone to look up the same slot.
    const int ref = widget->getFieldsTableRef();
    ASSERT_GE(ref, 0);
    for(const char* name : {"w", "w2"})
        setGlobalNil(name);
    luaInterface.collectGarbage();
    widget = nullptr;
    // getRef pushes whatever the slot now holds. Anything but a table shows that the destructor
    // gave the reference back, and the pushed value is popped to keep the stack balanced.
    luaInterface.getRef(ref);
    EXPECT_FALSE(luaInterface.isTable());
    luaInterface.pop();
}

using LuaObjectModelDeathTest = LuaObjectModel;

TEST_F(LuaObjectModelDeathTest, PushingAnUnboundClassIsFatal)
{
    // The statement runs in a child process, and the matcher reads only that child's standard
    // error. dup2 sends standard output there too, so a message logged to either stream is seen.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            push_luavalue(stdext::make_shared_object<LuaTestUnbound>());
        },
        testing::ExitedWithCode(255), "metatable for class 'LuaTestUnbound' not found, did you bind the C\\+\\+ class\\?");
}
