#pragma once

#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

// Script-visible classes of the tests; global names, as scripts see them.
class LuaTestWidget : public LuaObject
{
public:
    ~LuaTestWidget() override { ++destroyed; }
    static inline std::atomic<int> destroyed = 0;
};
class LuaTestButton : public LuaTestWidget {};
class LuaTestUnbound : public LuaObject {};

// One Lua state for the whole test program, as in a run of the client.
class LuaTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a chunk and gives tostring() of its first result, or "error: " and the message.
    std::string run(const std::string& chunk);
    void setGlobalObject(const std::string& name, const LuaObjectPtr& obj);
    void setGlobalNil(const std::string& name);

    int initialDestroyed = 0;
};

int countOf(const std::string& text, const std::string& part);
