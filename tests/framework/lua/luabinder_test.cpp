/*
 * Binds small C++ classes, two singletons and free functions to Lua, then runs script chunks and
 * compares the text that run() returns, or the C++ objects, with what the binding should have
 * done. The bindings are made once for the suite, while each test gets new objects in the globals
 * w, b and other. Members are bound in two forms, as a function argument and as a template
 * argument under a "fast" name, and both must convert arguments, check their object and fail in
 * the same way.
 */
#include "luatest.h"

#include <tuple>

// Script-visible classes are global: their Lua names are their own names.
class BinderWidget : public LuaObject
{
public:
    static stdext::shared_object_ptr<BinderWidget> create() { return stdext::make_shared_object<BinderWidget>(); }
    // A null pointer as a result, which a script must see as nil.
    static stdext::shared_object_ptr<BinderWidget> none() { return nullptr; }

    void setText(const std::string& text) { m_text = text; }
    const std::string& getText() const { return m_text; }
    void setPair(int number, const std::string& text)
    {
        m_number = number;
        m_text = text;
    }
    std::tuple<int, std::string> getPair() const { return {m_number, m_text}; }
    // Virtual, so that calls bound through the base member can be seen to reach the override.
    virtual std::string kind() const { return "widget"; }
    void fail() { throw stdext::exception("widget failure"); }
    // Works on the stack: answers how many arguments it was given.
    int countArgs(LuaInterface* lua)
    {
        // Counted before the push, which would add one. The object is already off the stack, so
        // w:countArgs(1, 2, 3) finds 3 values.
        const int count = lua->stackSize();
        lua->pushInteger(count);
        return 1;
    }

private:
    // No test passes -1, so finding it later proves that setPair() did not run.
    int m_number = -1;
    std::string m_text;
};

class BinderButton : public BinderWidget
{
public:
    std::string kind() const override { return "button"; }
};

class BinderService
{
public:
    int add(int a, int b) { return a + b; }
    // The running count shows both that a call happened and which instance received it.
    int calls() { return ++m_calls; }

private:
    int m_calls = 0;
};

namespace {

// Registered by address, so these objects must outlive the bindings; tests reset them by
// assignment and never replace them.
BinderService service;
BinderService otherService;

class LuaBinder : public LuaTest
{
protected:
    static void SetUpTestSuite()
    {
        // The test framework may set up a suite more than once in a process, for instance when
        // tests are repeated; the flag keeps the classes from being registered again.
        static bool registered = false;
        if(registered)
            return;
        registered = true;

        luabinder::registerClass<BinderWidget>()
            .function("create", &BinderWidget::create)
            .function("none", &BinderWidget::none)
            .method("setText", &BinderWidget::setText)
            .method("getText", &BinderWidget::getText)
            .method("setPair", &BinderWidget::setPair)
            .method("getPair", &BinderWidget::getPair)
            .method("kind", &BinderWidget::kind)
            .method("fail", &BinderWidget::fail)
            .method("countArgs", &BinderWidget::countArgs)
            .method<&BinderWidget::setPair>("fastSetPair")
            .method<&BinderWidget::kind>("fastKind");
        // The members come from BinderWidget but are bound under BinderButton, so they demand a
        // BinderButton as their object.
        luabinder::registerClass<BinderButton, BinderWidget>()
            .method("buttonKind", &BinderWidget::kind)
            .method<&BinderWidget::kind>("fastButtonKind");

        luabinder::registerSingleton("g_service", &service)
            .method("add", &BinderService::add)
            .method("calls", &BinderService::calls)
            .function("twice", [](int x) { return 2 * x; })
            .method<&BinderService::add>("fastAdd")
            .method<&BinderService::calls>("fastCalls");
        // The same member on a second instance.
        luabinder::registerSingleton("g_otherService", &otherService).method<&BinderService::calls>("fastCalls");

        luaInterface.bindGlobalFunction("sum", [](int a, int b) { return a + b; });
        luaInterface.bindGlobalFunction("rect", [] { return Rect(1, 2, 3, 4); });
    }

    void SetUp() override
    {
        LuaTest::SetUp();
        service = BinderService(); // the singletons' call counts start anew
        otherService = BinderService();
        setGlobalObject("w", widget);
        setGlobalObject("b", button);
        // A script object of a class unrelated to BinderWidget, used to provoke object checks.
        setGlobalObject("other", stdext::make_shared_object<LuaTestWidget>());
    }

    void TearDown() override
    {
        for(const char* name : {"w", "b", "other"})
            setGlobalNil(name);
        LuaTest::TearDown();
    }

    // Test framework fixtures are built anew for each test, so both objects start with number -1
    // and an empty text.
    stdext::shared_object_ptr<BinderWidget> widget = BinderWidget::create();
    stdext::shared_object_ptr<BinderButton> button = stdext::make_shared_object<BinderButton>();
};

// One message covers a nil object, an absent one and one of the wrong class.
const std::string nilObject = "C++ call failed: LUA ERROR:\nfailed to call a member function because the passed object is nil";

// Searching backwards from position 0 can match at the very start only, so this is a prefix test
// that does not scan the text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

TEST_F(LuaBinder, SurplusArgumentsAreDroppedAndMissingOnesAreNil)
{
    // The third argument is dropped, giving 1 + 2. Below, an absent number converts from nil to 0,
    // so sum(4) is 4 + 0.
    EXPECT_EQ(run("return sum(1, 2, 3)"), "3");
    EXPECT_EQ(run("return sum(4)"), "4");
    EXPECT_EQ(run("return sum()"), "0");

    run("w:setPair(5)");
    EXPECT_EQ(widget->getPair(), std::make_tuple(5, std::string()));
    run("w:setPair(6, 'six', 'surplus')");
    EXPECT_EQ(widget->getPair(), std::make_tuple(6, std::string("six")));

    // A function without parameters ignores every argument.
    EXPECT_EQ(run("return g_service.calls(1, 2, 3)"), "1");
}

TEST_F(LuaBinder, TheLaterOfTwoBadArgumentsIsNamed)
{
    // Arguments are converted from the last to the first, so the table is met before 'a' and stops
    // the call.
    const std::string both = run("local ok, e = pcall(sum, 'a', {}); return e");
    EXPECT_TRUE(startsWith(both, "C++ call failed: LUA ERROR: attempt to cast a 'table' lua value to 'int'")) << both;
    // The cast exception's own text carries one traceback and the failed C++ call adds the other.
    EXPECT_EQ(countOf(both, "stack traceback:"), 2) << both;
    EXPECT_NE(run("return select(2, pcall(sum, 'a', 1))").find("a 'string' lua value to 'int'"), std::string::npos);
    // No partial call happens.
    run("pcall(w.setPair, w, {}, 'text')");
    // The good 'text' is converted before the table fails, yet neither field has changed.
    EXPECT_EQ(widget->getPair(), std::make_tuple(-1, std::string()));
}

TEST_F(LuaBinder, MemberCallsCheckTheirObject)
{
    EXPECT_TRUE(startsWith(run("return select(2, pcall(BinderWidget.getText, nil))"), nilObject));
    EXPECT_TRUE(startsWith(run("return select(2, pcall(w.getText))"), nilObject));
    EXPECT_TRUE(startsWith(run("return select(2, pcall(w.getText, other))"), nilObject));
    // Right after a good call (its class and metatable remembered), objects of
    // another class and userdata that are no objects still fail cleanly.
    EXPECT_TRUE(startsWith(run("w:getText(); return select(2, pcall(w.getText, other))"), nilObject));
    // newproxy(true) makes a userdata with a metatable of its own, which must not be taken for the
    // remembered one.
    EXPECT_TRUE(startsWith(run("w:getText(); return select(2, pcall(w.getText, newproxy(true)))"), nilObject));
    // Both objects go through the same bound getText() in turn, so what was remembered from one
    // call is wrong for the next.
    EXPECT_EQ(run("w:setText('w'); b:setText('b'); local t = {} for i = 1, 3 do t[#t + 1] = w:getText() .. b:getText() end "
                  "return table.concat(t, ' ')"),
              "wb wb wb");

    // With a dot the text lands in the object's place: a cast error of the object type.
    const std::string dot = run("return select(2, pcall(w.setText, 'x'))");
    EXPECT_NE(dot.find("attempt to cast a 'string' lua value to 'class stdext::shared_object_ptr<class BinderWidget>'"),
              std::string::npos)
        << dot;
}

TEST_F(LuaBinder, DerivedObjectsServeWhereTheBaseIsWanted)
{
    EXPECT_EQ(run("b:setText('hi'); return b:getText()"), "hi");
    EXPECT_EQ(button->getText(), "hi");
    // Virtual members run the object's own override.
    EXPECT_EQ(run("return w:kind() .. ' ' .. b:kind()"), "widget button");
    // A base member bound under the derived class wants the derived class.
    EXPECT_EQ(run("return b:buttonKind()"), "button");
    // The check goes one way: a button passes for a widget, but a plain widget does not pass for a
    // button.
    EXPECT_TRUE(startsWith(run("return select(2, pcall(BinderButton.buttonKind, w))"), nilObject));
}

TEST_F(LuaBinder, ResultsCountAsTheyArePushed)
{
    // select('#', ...) counts results, telling no result apart from a nil one. A void member gives
    // 0 and a tuple gives one result per element.
    EXPECT_EQ(run("return select('#', w:setText('x'))"), "0");
    EXPECT_EQ(run("w:setPair(7, 'seven'); return select('#', w:getPair())"), "2");
    EXPECT_EQ(run("local n, t = w:getPair(); return n .. t"), "7seven");
    // The rectangle arrives as a value with named fields: 1, 2, 3 and 4 join to "1234".
    EXPECT_EQ(run("local r = rect(); return r.x .. r.y .. r.width .. r.height"), "1234");
    EXPECT_EQ(run("return BinderWidget.none()"), "nil");
}

TEST_F(LuaBinder, StaticAndSingletonBindings)
{
    EXPECT_EQ(run("return BinderWidget.create():getClassName()"), "BinderWidget");
    // Class tables inherit the static functions of their base.
    EXPECT_EQ(run("return BinderButton.create():kind()"), "widget");
    EXPECT_EQ(run("return g_service.add(2, 3) .. ' ' .. g_service.twice(4)"), "5 8");

    // A colon passes the table first and the trimming drops the last argument.
    EXPECT_NE(run("return select(2, pcall(function() return g_service:add(2, 3) end))").find("a 'table' lua value to 'int'"),
              std::string::npos);
    // Compared relative to an earlier count. The colon passes the table as an argument, which a
    // member without parameters ignores, so the count still rises by one.
    const int before = std::stoi(run("return g_service.calls()"));
    EXPECT_EQ(run("return g_service:calls()"), std::to_string(before + 1));
}

TEST_F(LuaBinder, MembersGivenAsTemplateArgumentsConvertAndFailAlike)
{
    // The surplus 4 is dropped, giving 2 + 3, and the absent second number counts as 0, giving 5 +
    // 0.
    EXPECT_EQ(run("return g_service.fastAdd(2, 3, 4) .. ' ' .. g_service.fastAdd(5)"), "5 5");
    const std::string bad = run("return select(2, pcall(g_service.fastAdd, 'a', {}))");
    EXPECT_TRUE(startsWith(bad, "C++ call failed: LUA ERROR: attempt to cast a 'table' lua value to 'int'")) << bad;
    // Each singleton's own instance counts its calls.
    EXPECT_EQ(run("g_service.fastCalls() g_service.fastCalls(1, 2) return g_otherService.fastCalls()"), "1");
    // Two fast calls came before on the same instance, so the other binding form continues at 3.
    EXPECT_EQ(run("return g_service.calls()"), "3");
    // Called straight from C++: the script's single call made it 1, this one makes it 2.
    EXPECT_EQ(otherService.calls(), 2);

    // Members of classes check their object as the other form does.
    run("w:fastSetPair(8, 'eight', 'surplus')");
    EXPECT_EQ(widget->getPair(), std::make_tuple(8, std::string("eight")));
    EXPECT_EQ(run("return w:fastKind() .. ' ' .. b:fastKind() .. ' ' .. b:fastButtonKind()"), "widget button button");
    EXPECT_TRUE(startsWith(run("return select(2, pcall(w.fastKind))"), nilObject));
    EXPECT_TRUE(startsWith(run("return select(2, pcall(w.fastKind, other))"), nilObject));
    EXPECT_TRUE(startsWith(run("return select(2, pcall(BinderButton.fastButtonKind, w))"), nilObject));
    EXPECT_NE(run("return select(2, pcall(w.fastSetPair, w, {}))").find("a 'table' lua value to 'int'"), std::string::npos);
}

TEST_F(LuaBinder, RawMembersSeeTheirOwnArguments)
{
    EXPECT_EQ(run("return w:countArgs(1, 2, 3)"), "3");
    EXPECT_EQ(run("return b:countArgs()"), "0");
    // The object is checked before the raw member runs, although that member reads its other
    // arguments from the stack itself.
    EXPECT_TRUE(startsWith(run("return select(2, pcall(w.countArgs))"), nilObject));
    EXPECT_TRUE(startsWith(run("return select(2, pcall(w.countArgs, other))"), nilObject));
    // A number in the object's place is a cast error, not the nil object message.
    EXPECT_NE(run("return select(2, pcall(w.countArgs, 5))").find("a 'number' lua value to"), std::string::npos);
}

TEST_F(LuaBinder, ProgramErrorsBecomeLuaErrorsWithATraceback)
{
    // The text has no "LUA ERROR" part because the exception thrown is a plain stdext::exception.
    const std::string e = run("return select(2, pcall(w.fail, w))");
    EXPECT_TRUE(startsWith(e, "C++ call failed: widget failure\nstack traceback:")) << e;
    // The object remains usable after its member threw, and its text is still empty.
    EXPECT_EQ(run("local ok = pcall(w.fail, w); return w:getText()"), "");
}
