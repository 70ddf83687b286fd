/*
 * Sets up the shared Lua state for the test program and implements the fixture around it. The
 * state opens once with the framework functions and test classes registered. Around each test the
 * fixture collects leftovers, notes the destruction count and checks that the stack is balanced.
 */
#include "luatest.h"

#include <framework/core/app/frameworkluafunctions.h>
#include "support/luarun.h"

namespace {

// Opens the state before the first test and closes it after the last.
class LuaEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        luaInterface.init();
        registerFrameworkLuaFunctions();
        luaInterface.registerClass<LuaTestWidget>();
        luaInterface.registerClass<LuaTestButton, LuaTestWidget>();
    }
    void TearDown() override { luaInterface.terminate(); }
};

// Registered during static initialization, before the tests start; googletest owns and deletes the
// object.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new LuaEnvironment);

} // namespace

void LuaTest::SetUp()
{
    // Objects an earlier test dropped go now, not during this test's count.
    luaInterface.collectGarbage();
    // The counter runs on through the whole program, so tests compare against this starting value.
    initialDestroyed = LuaTestWidget::destroyed;
}

void LuaTest::TearDown()
{
    EXPECT_EQ(luaInterface.stackSize(), 0);
    // Clearing after the check keeps one test's leftovers from failing the next.
    luaInterface.clearStack();
    EXPECT_EQ(luaInterface.getBoundCallDepth(), 0);
}

std::string LuaTest::run(const std::string& chunk)
{
    const int base = luaInterface.stackSize();
    std::string result = runLuaChunk(chunk);
    EXPECT_EQ(luaInterface.stackSize(), base);
    return result;
}

void LuaTest::setGlobalObject(const std::string& name, const LuaObjectPtr& obj)
{
    push_luavalue(obj);
    luaInterface.setGlobal(name);
}

void LuaTest::setGlobalNil(const std::string& name)
{
    luaInterface.pushNil();
    luaInterface.setGlobal(name);
}

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    // Goes on behind each match, so matches do not overlap: "aa" occurs once in "aaa". The part
    // must not be empty.
    for(size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
        ++count;
    return count;
}
