/*
 * Runs Lua chunks against the shared world objects for the script API tests and puts those objects
 * back after each test. SetUp and TearDown wrap the map-file fixture's own, and check adds helpers
 * to a chunk before passing it to run, which also verifies the Lua stack depth.
 */
#include "worldapitest.h"
#include "luachecks.h"
#include "support/luarun.h"
#include "client/support/creaturemanageraccess.h"
#include "client/support/spritemanageraccess.h"

#include <client/game/game.h>
#include <client/map/creaturemanager.h>
#include <client/map/housemanager.h>
#include <client/map/townmanager.h>
#include <client/things/spritemanager.h>

#include <framework/lua/luainterface.h>

#include <physfs.h>

void WorldApiTest::SetUp()
{
    PHYSFS_deinit();
    MapFilesTest::SetUp();
}

void WorldApiTest::TearDown()
{
    run("collectgarbage() return 1");
    g_map.setShowZones(false);
    g_map.setZoneOpacity(0.0f);
    g_map.setShowAnimations(false);
    g_towns.clear();
    CreatureManagerAccess::reset(g_creatures);
    SpriteManagerAccess::reset(g_sprites);
    EXPECT_EQ(luaInterface.stackSize(), 0);
    // A failed EXPECT_EQ doesn't stop the function, so leftover values are still dropped before
    // the next test.
    luaInterface.clearStack();
    MapFilesTest::TearDown();
    PHYSFS_init(nullptr);
}

std::string WorldApiTest::run(const std::string& chunk)
{
    const int base = luaInterface.stackSize();
    std::string result = runLuaChunk(chunk);
    EXPECT_EQ(luaInterface.stackSize(), base);
    return result;
}

std::string WorldApiTest::check(const std::string& chunk)
{
    // An error that stops the chunk is returned as text too, so comparing with "" catches it as
    // well.
    return run(luaCheckHelpers + chunk + "\nreturn table.concat(problems, '\\n')");
}

void WorldApiTest::setGlobalObject(const std::string& name, const LuaObjectPtr& object)
{
    push_luavalue(object);
    luaInterface.setGlobal(name);
}
