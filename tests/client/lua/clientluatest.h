#pragma once

#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <string>

// One Lua state for the whole program, with the framework's script API, the
// game's, and the test-only bindings of clientluatest.cpp.
class ClientLuaTest : public testing::Test
{
protected:
    void TearDown() override;
    // Runs a chunk; its first result as text, or "error: " and the message.
    std::string run(const std::string& chunk);
    static void setGlobalObject(const std::string& name, const LuaObjectPtr& object);
};
