/*
 * Checks how the parser applies server updates that name a creature by id, using one creature on
 * the map and one id that was never added. Each message carries the update and then a second
 * command for the known creature, which would not arrive intact if the parser consumed too few or
 * too many bytes. Script callbacks record which events fired, in order. One rat serves the whole
 * table, so what a case leaves behind reaches the next.
 */
#include "worldreadertest.h"

#include <client/things/monster.h>

#include <functional>

namespace {

using namespace worldmessages;

class CreatureUpdatesTest : public WorldReaderTest
{
protected:
    static constexpr uint32_t KnownId = 77;
    static constexpr uint32_t UnknownId = 78;

    void SetUp() override
    {
        WorldReaderTest::SetUp();
        protocol->setGameInitialized();
        rat = stdext::make_shared_object<Monster>();
        rat->setId(KnownId);
        g_map.addCreature(rat);
        luaInterface.pushObject(rat);
        luaInterface.setGlobal("rat");
        // Each handler closes over its own loop variable, since Lua makes a fresh one per turn, so
        // it appends its own name and not the last in the list.
        runLuaChunk(R"(
            ratEvents = {}
            for _, name in ipairs({'onSpeedChange', 'onBaseSpeedChange', 'onOutfitChange', 'onHealthPercentChange'}) do
                rat[name] = function() ratEvents[#ratEvents + 1] = name end
            end)");
    }
    void TearDown() override
    {
        // The global keeps the creature referenced from Lua, so it is dropped and collected before
        // the C++ pointer and the base fixture go.
        runLuaChunk("rat = nil ratEvents = nil collectgarbage()");
        rat = nullptr;
        WorldReaderTest::TearDown();
    }
    static std::string ratEvents() { return runLuaChunk("return table.concat(ratEvents, ',')"); }

    CreaturePtr rat;
};

TEST_F(CreatureUpdatesTest, EachOpcodeForKnownAndUnknownCreatures)
{
    struct Case
    {
        std::string name;
        uint8_t opcode;
        std::vector<int> features;
        int protocolVersion;
        std::function<void(ServerMessageWriter&)> body; // the fields after the id
        std::function<void(Creature&)> check;
        // False for the health and speed opcodes, where an unknown id passes without a log line.
        bool logsUnknown;
    };
    OutfitRecord look;
    look.lookType = 9;
    look.addons = 3;
    look.mount = 4;
    look.wings = 5;
    look.aura = 6;
    look.shader = "fire";
    look.healthBar = 2;
    look.manaBar = 3;
    const Case cases[] = {
        {"shader", 128, {}, 1100, [](auto& w) { w.string("ghost"); }, [](Creature& c) { EXPECT_EQ(c.getShader(), "ghost"); }, true},
        {"mark", 134, {}, 1100, [](auto& w) { w.u8(12); },
         [](Creature& c) {
             EXPECT_TRUE(c.isTimedSquareVisible());
             EXPECT_EQ(c.getTimedSquareColor(), Color::from8bit(12));
         },
         true},
        {"star", 138, {}, 1100, [](auto& w) { w.u8(4); }, [](Creature& c) { EXPECT_EQ(c.getStar(), 4); }, true},
        {"health", 140, {}, 1100, [](auto& w) { w.u8(35); },
         [](Creature& c) {
             EXPECT_EQ(c.getHealthPercent(), 35);
             EXPECT_EQ(c.getManaPercent(), 40); // untouched
         },
         false},
        {"health without mana", 140, {122}, 1100, [](auto& w) { w.u8(36).u8(0); },
         [](Creature& c) {
             // With feature 122 a flag byte follows the health; 0 means no mana value, and the 40
             // set before the run gives way to -1.
             EXPECT_EQ(c.getHealthPercent(), 36);
             EXPECT_EQ(c.getManaPercent(), -1);
         },
         false},
        {"health with mana", 140, {122}, 1100, [](auto& w) { w.u8(37).u8(1).u8(80); },
         [](Creature& c) { EXPECT_EQ(c.getManaPercent(), 80); }, false},
        {"light", 141, {}, 1100, [](auto& w) { w.u8(7).u8(99); },
         [](Creature& c) {
             EXPECT_EQ(c.getLight().intensity, 7);
             EXPECT_EQ(c.getLight().color, 99);
         },
         true},
        {"outfit", 142, {42, 44, 12, 104, 106, 113}, 1100, [look](auto& w) { outfit(w, look); },
         [](Creature& c) {
             EXPECT_EQ(c.getOutfit().type, 9);
             EXPECT_EQ(c.getOutfit().shader, "fire");
             EXPECT_EQ(ratEvents(), "onOutfitChange");
         },
         true},
        {"speed", 143, {}, 1058, [](auto& w) { w.u16(300); },
         [](Creature& c) {
             // At 1058 a single number arrives, the speed. The base speed is expected to be 0, so
             // this case has to stay before the next, which leaves 250 on the same rat.
             EXPECT_EQ(c.getSpeed(), 300);
             EXPECT_EQ(c.getBaseSpeed(), 0);
             EXPECT_EQ(ratEvents(), "onSpeedChange");
         },
         false},
        {"speed and base", 143, {}, 1059, [](auto& w) { w.u16(250).u16(310); },
         [](Creature& c) {
             // At 1059 two numbers arrive, the base first: 250, then 310. The events fire the
             // other way round, speed before base.
             EXPECT_EQ(c.getSpeed(), 310);
             EXPECT_EQ(c.getBaseSpeed(), 250);
             EXPECT_EQ(ratEvents(), "onSpeedChange,onBaseSpeedChange");
         },
         false},
        {"skull", 144, {}, 1100, [](auto& w) { w.u8(5); }, [](Creature& c) { EXPECT_EQ(c.getSkull(), 5); }, true},
        {"shield", 145, {}, 1100, [](auto& w) { w.u8(6); }, [](Creature& c) { EXPECT_EQ(c.getShield(), 6); }, true},
        {"blocking", 146, {}, 1100, [](auto& w) { w.u8(1); }, [](Creature& c) { EXPECT_FALSE(c.isPassable()); }, true},
        {"passable", 146, {}, 1100, [](auto& w) { w.u8(0); }, [](Creature& c) { EXPECT_TRUE(c.isPassable()); }, true},
    };
    for(const Case& c : cases) {
        for(const uint32_t id : {KnownId, UnknownId}) {
            SCOPED_TRACE(c.name + (id == KnownId ? " known" : " unknown"));
            writableFeatures().reset();
            for(int f : c.features)
                writableFeatures().set(f, true);
            setSessionProtocolVersion(c.protocolVersion);
            rat->setManaPercent(40);
            // The flip gives the passable case something to change: the known run of blocking ends
            // at false, its unknown run flips that to true, and the next flip gives false, which
            // byte 0 must turn to true.
            rat->setPassable(!rat->isPassable());
            runLuaChunk("ratEvents = {}");
            ServerMessageWriter w;
            w.opcode(c.opcode).u32(id);
            c.body(w);
            // The next command starts where this one ended.
            const bool starCase = c.opcode == 138;
            // A star command here would overwrite the 4 that the star case checks, so that case is
            // followed by a shield command instead.
            starCase ? w.opcode(145).u32(KnownId).u8(9) : w.opcode(138).u32(KnownId).u8(9);
            LogCapture log;
            parseAll(w);
            EXPECT_EQ(starCase ? rat->getShield() : rat->getStar(), 9);
            EXPECT_EQ(log.count("could not get creature"), id == UnknownId && c.logsUnknown ? 1 : 0);
            if(id == KnownId)
                c.check(*rat);
            // Cleared so that the 9 expected next time can only come from that run's own second
            // command.
            rat->setStar(0);
            rat->setShield(0);
        }
    }
}

TEST_F(CreatureUpdatesTest, TrappersAreReadAndLookedUp)
{
    struct Case
    {
        std::vector<uint32_t> ids;
        int tooMany, unknown;
    };
    // Nine ids bring the length warning, yet the last one is still looked up and logged, so the
    // warning does not end the reading. That case therefore expects 1 + 1 = 2 lines naming the
    // parser method.
    const Case cases[] = {
        {{}, 0, 0},
        {{KnownId, UnknownId}, 0, 1},
        {{KnownId, KnownId, KnownId, KnownId, KnownId, KnownId, KnownId, KnownId, UnknownId}, 1, 1},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.ids.size());
        ServerMessageWriter w;
        w.opcode(135).u8(uint32_t(c.ids.size()));
        for(uint32_t id : c.ids)
            w.u32(id);
        LogCapture log;
        parseAll(w);
        EXPECT_EQ(log.count("too many trappers"), c.tooMany);
        EXPECT_EQ(log.count("could not get creature"), c.unknown);
        EXPECT_EQ(log.count("ProtocolGame::parseTrappers"), c.tooMany + c.unknown);
    }
}

} // namespace
