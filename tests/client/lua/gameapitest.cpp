/*
 * Implements the fixture for tests that drive the global g_game from Lua. SetUp and TearDown both
 * put the game into its start state, so a test depends neither on its predecessor nor on being run
 * alone. The waiting helpers update g_clock on each round of pumping, as they rely on time moving
 * on.
 */
#include "gameapitest.h"
#include "client/game/gametest.h"

#include "framework/net/nettest.h"
#include "support/luarun.h"

#include <client/game/game.h>
#include <client/lua/clientluafunctions.h>

#include <framework/core/clock.h>
#include <framework/lua/luainterface.h>

#include <filesystem>
#include <fstream>

void GameApiTest::registerApi()
{
    // A local static is initialised once, so repeated calls do not register again; the comma
    // expression just supplies its value.
    static const bool registered = (registerClientLuaFunctions(), true);
    (void)registered;
}

void GameApiTest::SetUp()
{
    registerApi();
    restoreStartState();
}

void GameApiTest::TearDown()
{
    restoreStartState();
    // Lets work left pending by the ended session run before the stack is checked.
    pumpFor(std::chrono::milliseconds(5));
    EXPECT_EQ(luaInterface.stackSize(), 0);
    luaInterface.clearStack();
}

void GameApiTest::restoreStartState() { GameStateAccess::restoreStartState(g_game); }

std::string GameApiTest::run(const std::string& chunk)
{
    const int base = luaInterface.stackSize();
    std::string result = runLuaChunk(chunk);
    EXPECT_EQ(luaInterface.stackSize(), base);
    return result;
}

void GameApiTest::writeRecording(const std::string& name, const std::string& text)
{
    std::filesystem::create_directories("records");
    std::ofstream("records/" + name, std::ios::binary | std::ios::trunc) << text;
}

bool GameApiTest::playUntilOnline(const std::string& name)
{
    g_game.playRecord(name);
    return pumpUntil([] {
        g_clock.update();
        return g_game.isOnline();
    });
}

bool GameApiTest::waitFor(const std::function<bool()>& done)
{
    using namespace std::chrono_literals;
    return pumpUntil(
        [&] {
            g_clock.update();
            return done();
        },
        10s);
}
