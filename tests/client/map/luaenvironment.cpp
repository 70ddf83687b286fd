/*
 * Opens the shared Lua state before the first test of the program and closes it after the last.
 * The variable at the end hands the environment to GoogleTest while statics are initialised, so a
 * test needs no call of its own. SetUp then registers the classes, with a base ahead of the
 * classes that name it.
 */
#include "client/support/testthings.h"
#include "mapworld.h"

#include <client/map/tile.h>
#include <client/things/animatedtext.h>
#include <client/things/effect.h>
#include <client/things/localplayer.h>
#include <client/things/missile.h>
#include <client/things/monster.h>
#include <client/things/statictext.h>

#include <framework/lua/luainterface.h>
#include <framework/ui/uiwidget.h>

#include <gtest/gtest.h>

namespace {

// One Lua state for the whole program, as in a run of the client, with the
// classes whose objects the tile's events carry.
class LuaEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        luaInterface.init();
        luaInterface.registerClass<Tile>();
        luaInterface.registerClass<UIWidget>();
        luaInterface.registerClass<Thing>();
        luaInterface.registerClass<TestThing, Thing>();
        luaInterface.registerClass<Creature, Thing>();
        luaInterface.registerClass<Monster, Creature>();
        luaInterface.registerClass<TestLocalPlayer, Creature>();
        luaInterface.registerClass<TestPlayer, Creature>();
        luaInterface.registerClass<Player, Creature>();
        luaInterface.registerClass<LocalPlayer, Player>();
        luaInterface.registerClass<Effect, Thing>();
        luaInterface.registerClass<Missile, Thing>();
        luaInterface.registerClass<AnimatedText, Thing>();
        luaInterface.registerClass<StaticText, Thing>();
    }
    void TearDown() override { luaInterface.terminate(); }
};

// Exists for its initialiser, which must run before the tests start. GoogleTest takes ownership of
// the environment, so it must not be deleted here.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new LuaEnvironment);

} // namespace
