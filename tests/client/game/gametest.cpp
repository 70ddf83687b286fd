/*
 * Gives each test an empty Lua g_game table, and afterwards drops it and restores the session
 * state that SetUp saved in a snapshot.
 */
#include "gametest.h"
#include "support/luarun.h"

#include <client/lua/clientluafunctions.h>

#include <framework/lua/luainterface.h>

void GameTest::SetUp()
{
    m_sessionBefore = SessionSnapshot();
    // The static initializer runs once per process, so later tests reuse the registration.
    static const bool registered = [] {
        registerClientLuaFunctions();
        luaInterface.bindGlobalFunction("getFeature", [](int feature) { return g_game.getFeature(feature); });
        return true;
    }();
    (void)registered;
    runLua("g_game = {}");
}

void GameTest::TearDown()
{
    runLua("g_game = nil collectgarbage()");
    m_sessionBefore.restore();
}

std::string runLua(const std::string& chunk) { return runLuaChunk(chunk); }
