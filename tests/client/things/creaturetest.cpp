/*
 * Builds the surroundings in which creature tests run. One Lua state serves the whole program,
 * while a test gets its own clock, thing types read from a dat file generated in memory, and a
 * sprite size read from a container built the same way. Creatures raise events by calling Lua
 * functions stored in their fields; the recorders put there append to a log that events() joins
 * and clears. advance() moves the clock and polls the dispatcher, and TearDown() lets pending
 * events run out before it puts the globals back.
 */
#include "creaturetest.h"

#include "framework/core/cwmpack.h"
#include "client/support/datwriter.h"
#include "client/support/spritemanageraccess.h"

#include <client/map/map.h>
#include <client/things/localplayer.h>
#include <client/things/monster.h>
#include <client/things/npc.h>
#include <client/things/sessionstate.h>
#include <client/things/speedformula.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uiwidget.h>

namespace {

// Takes no arguments and keeps no results, so the Lua stack is as deep afterwards as before.
void runLua(const std::string& chunk)
{
    luaInterface.loadBuffer(chunk, "=creaturetest");
    luaInterface.call(0, 0);
}

using datwriter::Attribute;
using datwriter::Entry;
using datwriter::FrameGroup;

constexpr int Version = 860;

Entry withPhases(int phases, std::vector<Attribute> attributes = {})
{
    FrameGroup group;
    group.phases = uint8_t(phases);
    return Entry{std::move(attributes), {group}};
}

std::string typeFile()
{
    datwriter::File file;
    // The place in a list decides the id: items count from 100 and creatures from 1. The order
    // must therefore match ItemTypeId and CreatureTypeId in the header.
    file.items = {
        Entry{{Attribute::u16(ThingAttrGround, 200)}},
        Entry{{Attribute::u16(ThingAttrGround, 0)}},
        Entry{},
    };
    file.creatures = {
        withPhases(1, {Attribute::displacement(ThingAttrDisplacement, 8, 4)}),
        withPhases(5),
        withPhases(3),
        withPhases(2, {Attribute::displacement(ThingAttrDisplacement, 16, 12)}),
    };
    // Effects count from 1, so 14 - 1 = 13 entries give the ids 1 to 13.
    file.effects.assign(creaturetest::EffectTypeCount - 1, Entry{});
    return datwriter::fileBytes(file, datwriter::Layout::of(Version, true, true, false));
}

} // namespace

namespace {

// One Lua state for the whole program, as in a run of the client: object
// metatables are looked up once per class.
class LuaEnvironment : public testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override { luaInterface.terminate(); }
};

// Runs as a static initializer, so the environment is registered before the tests start.
// GoogleTest takes ownership of the pointer; nothing here may delete it.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new LuaEnvironment);

void LuaEnvironment::SetUp()
{
    luaInterface.init();
    luaInterface.registerClass<Thing>();
    luaInterface.registerClass<Creature, Thing>();
    luaInterface.registerClass<Monster, Creature>();
    luaInterface.registerClass<Npc, Creature>();
    luaInterface.registerClass<Player, Creature>();
    luaInterface.registerClass<LocalPlayer, Player>();
    luaInterface.registerClass<Item, Thing>();
    luaInterface.registerClass<TestWalker, Creature>();
    luaInterface.registerClass<UIWidget>();
    // describe() tests for x before type, so a table with both reads as a position. A table with
    // neither is joined as a list. recorder() leaves out self and counts arguments with
    // select('#'), so a nil argument is still logged, as "nil". It looks eventLog up at each call,
    // which lets events() swap in a new table.
    runLua(R"(
        eventLog = {}
        objectNames = {}
        local function describe(v)
            if type(v) == 'userdata' then
                for name, object in pairs(objectNames) do if object == v then return name end end
                return 'object'
            end
            if type(v) ~= 'table' then return tostring(v) end
            if v.x then return '(' .. v.x .. ',' .. v.y .. ',' .. v.z .. ')' end
            if v.type then return v.type .. '/' .. v.auxType end
            return '{' .. table.concat(v, ',') .. '}'
        end
        function recorder(name)
            return function(self, ...)
                local parts = {}
                for i = 1, select('#', ...) do parts[i] = describe((select(i, ...))) end
                eventLog[#eventLog + 1] = name .. '(' .. table.concat(parts, ',') .. ')'
            end
        end
    )");
}

} // namespace

void CreatureTest::SetUp()
{
    m_clock = std::make_unique<TestClock>();
    g_session.clientVersion = Version;
    // These two features are on only while the dat file is read. The reset below hands the test a
    // default set.
    writableFeatures().set(18, true);
    writableFeatures().set(59, true);
    g_things.init();
    FileStream stream("/types.dat", typeFile());
    g_things.readDat(stream);
    writableFeatures().reset();
    useSpriteSize(32);
    // Reading the log empties it, so nothing recorded earlier shows up in the test's first read.
    events();
}

void CreatureTest::TearDown()
{
    // Names given with nameObject() keep their objects reachable from Lua. Dropping the table and
    // collecting at once lets go of them before the map and the types are torn down.
    runLua("objectNames = {} collectgarbage()");
    g_map.clean();
    // Pending creature events run out before the types go (what one pass of
    // them schedules, the next runs).
    for(int pass = 0; pass < 3; ++pass)
        advance(100000);
    SpriteManagerAccess::reset(g_sprites);
    g_things.terminate();
    g_session.clientVersion = 0;
    writableFeatures().reset();
    g_speedFormula = SpeedFormula();
    m_clock.reset();
    // A helper that pushes a value and forgets to pop it shows up here.
    EXPECT_EQ(luaInterface.stackSize(), 0);
}

void CreatureTest::useSpriteSize(int size)
{
    auto stream = stdext::make_shared_object<FileStream>("/sizes.cwm", std::string());
    stream->addU8(1);
    stream->addU16(uint16_t(size));
    const std::string pack = cwmpack::write({{0, 0, "1"}}, "");
    stream->write(pack.data(), uint32_t(pack.size()));
    // Writing left the position at the end, and the reader has to start from the first byte.
    stream->seek(0);
    g_sprites.readContainer(stream);
    g_sprites.setHDMode(true);
}

void CreatureTest::record(Creature& creature, std::initializer_list<const char*> names)
{
    for(const char* name : names) {
        // Calling recorder(name) leaves a new function on the stack, and setField() takes it off
        // again as it stores it in the creature.
        luaInterface.getGlobal("recorder");
        luaInterface.pushString(name);
        luaInterface.call(1, 1);
        creature.setField(name);
    }
}

void CreatureTest::nameObject(const std::string& name, const LuaObjectPtr& object)
{
    luaInterface.getGlobal("objectNames");
    luaInterface.pushObject(object);
    // Takes the object off the stack; the pop after it removes the objectNames table.
    luaInterface.setField(name);
    luaInterface.pop();
}

std::string CreatureTest::events()
{
    // The log is copied to a string and then replaced, so a second read with nothing in between
    // gives "".
    runLua("lastEvents = table.concat(eventLog, ' ') eventLog = {}");
    luaInterface.getGlobal("lastEvents");
    return luaInterface.popValue<std::string>();
}

void CreatureTest::advance(int64_t millis)
{
    // The clock jumps in one go and is followed by a single poll. What an event schedules during
    // that poll waits for the next one, so one long advance is not equal to many short ones.
    m_clock->advanceMillis(millis);
    poll();
}

void CreatureTest::poll() { g_dispatcher.poll(); }

CreaturePtr CreatureTest::newCreature(int32_t lookType)
{
    CreaturePtr creature = stdext::make_shared_object<Creature>();
    Outfit outfit;
    outfit.type = lookType;
    creature->setOutfit(outfit);
    // Recording starts after the outfit is set, so that change does not reach the log.
    record(*creature, {"onHealthPercentChange", "onDeath", "onSpeedChange", "onBaseSpeedChange", "onSkullChange",
                       "onStarChange", "onShieldChange", "onEmblemChange", "onTypeChange", "onIconChange",
                       "onOutfitChange", "onTurn", "onPositionChange", "onAppear", "onDisappear", "onWalk",
                       "onProgressBarStart", "onProgressBarUpdate"});
    return creature;
}
