/*
 * Writes the messages about the player's own state byte by byte, parses them under different
 * feature sets and protocol versions, and checks the player's values, the events raised and the
 * log. Small wire structs describe the layout that a feature set should produce, and the write
 * functions turn them into bytes, so the expected layout is stated independently of the parser. In
 * the table tests the features and version are set first, then the player is prepared, then the
 * message is parsed. Further tests cover repeated and truncated messages and a game without a
 * local player.
 */
#include "client/game/ownplayertest.h"

#include <client/things/monster.h>

#include <functional>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// The widths of one statistics message, written by hand for each feature set.
struct StatsWire
{
    int healthBytes = 2; // health, maximum health, mana, maximum mana
    int freeCapacityBytes = 2;
    bool totalCapacity = false;
    int experienceBytes = 4;
    int levelBytes = 2;
    std::string block; // the bytes of the block of feature 66
    // False in the new layout, where writeStats leaves out the level, its base and its percentage
    // together, whatever baseMagicLevel says.
    bool magicLevel = true;
    int magicLevelBytes = 1;
    bool baseMagicLevel = false;
    int soulBytes = 1;
    bool stamina = false;
    bool baseSpeed = false;
    bool regeneration = false;
    bool offlineTraining = false;
    // Three more bytes after the offline training time, expected from version 1097 on; no check
    // looks at their values.
    bool offlineTrainingTail = false;
};

// Widths other than 1, 2 and 4 fall through to eight bytes, so a mistyped width shows up as a
// wrong body size.
void integer(ServerMessageWriter& w, uint64_t value, int bytes)
{
    switch(bytes) {
    case 1: w.u8(uint32_t(value)); break;
    case 2: w.u16(uint32_t(value)); break;
    case 4: w.u32(uint32_t(value)); break;
    default: w.u64(value); break;
    }
}

// Opcode 160: health 150/200, free capacity 12345, total 20000, experience
// 1000, level 20 at 50 %, mana 60/90, magic level 7 (base 5) at 30 %, soul
// 100, stamina 2520, base speed 220, regeneration 300, offline training 600.
void writeStats(ServerMessageWriter& w, const StatsWire& wire)
{
    // The order of the writes is the layout itself. With the default wire the body takes 20 bytes:
    // 4 for health, 2 for capacity, 4 for experience, 3 for level and percentage, 4 for mana, 2
    // for the magic level and 1 for soul.
    w.opcode(160);
    integer(w, 150, wire.healthBytes);
    integer(w, 200, wire.healthBytes);
    integer(w, 12345, wire.freeCapacityBytes);
    if(wire.totalCapacity)
        w.u32(20000);
    integer(w, 1000, wire.experienceBytes);
    integer(w, 20, wire.levelBytes);
    w.u8(50);
    // The block sits between the level percentage and mana; an empty one adds no bytes.
    w.raw(wire.block);
    integer(w, 60, wire.healthBytes);
    integer(w, 90, wire.healthBytes);
    if(wire.magicLevel) {
        integer(w, 7, wire.magicLevelBytes);
        if(wire.baseMagicLevel)
            w.u8(5);
        w.u8(30);
    }
    integer(w, 100, wire.soulBytes);
    if(wire.stamina)
        w.u16(2520);
    if(wire.baseSpeed)
        w.u16(220);
    if(wire.regeneration)
        w.u16(300);
    if(wire.offlineTraining)
        w.u16(600);
    if(wire.offlineTrainingTail)
        w.u16(1).u8(2);
}

using PlayerStateHandlers = OwnPlayerTest;

TEST_F(PlayerStateHandlers, StatisticsOverFeatureSets)
{
    struct Case
    {
        const char* name;
        std::vector<int> features;
        int protocolVersion;
        StatsWire wire;
        size_t bodySize;
        double totalCapacity;
        double baseMagicLevel;
    };
    // Starts from the default layout and applies one change, so a row names only what its features
    // alter.
    const auto with = [](auto change) {
        StatsWire wire;
        change(wire);
        return wire;
    };
    ServerMessageWriter block1096;
    block1096.doubleValue(1.5, 1);
    // Each body size is the 20 bytes of the plain message plus the row's change. Feature 28 widens
    // four fields by two bytes each, giving 28; the new layout drops two magic level bytes and
    // adds a block of eight, giving 26. Capacities arrive in hundredths, so 20000 is expected as
    // 200. Where no total capacity is sent the free capacity stands in for it, and a missing base
    // magic level takes the level's value, except in the new layout, which touches neither.
    const Case cases[] = {
        {"no features", {}, 1100, {}, 20, 123.45, 7},
        {"u32 free capacity", {6}, 1100, with([](StatsWire& s) { s.freeCapacityBytes = 4; }), 22, 123.45, 7},
        {"u64 experience", {7}, 1100, with([](StatsWire& s) { s.experienceBytes = 8; }), 24, 123.45, 7},
        {"total capacity", {8}, 1100, with([](StatsWire& s) { s.totalCapacity = true; }), 24, 200, 7},
        {"base skills", {9}, 1100, with([](StatsWire& s) { s.baseMagicLevel = s.baseSpeed = true; }), 23, 123.45, 5},
        {"regeneration", {10}, 1100, with([](StatsWire& s) { s.regeneration = true; }), 22, 123.45, 7},
        {"offline training at 1096", {20}, 1096, with([](StatsWire& s) { s.offlineTraining = true; }), 22, 123.45, 7},
        {"offline training at 1097", {20}, 1097,
         with([](StatsWire& s) { s.offlineTraining = s.offlineTrainingTail = true; }), 25, 123.45, 7},
        {"u32 health and mana", {28}, 1100, with([](StatsWire& s) { s.healthBytes = 4; }), 28, 123.45, 7},
        {"stamina", {43}, 1100, with([](StatsWire& s) { s.stamina = true; }), 22, 123.45, 7},
        {"block at 1096", {66}, 1096, with([&](StatsWire& s) { s.block = block1096.bytes(); }), 25, 123.45, 7},
        {"block at 1097", {66}, 1097, with([](StatsWire& s) { s.block = std::string(10, '\x01'); }), 30, 123.45, 7},
        {"u16 magic level", {79}, 1100, with([](StatsWire& s) { s.magicLevelBytes = 2; }), 21, 123.45, 7},
        {"u32 level", {83}, 1100, with([](StatsWire& s) { s.levelBytes = 4; }), 22, 123.45, 7},
        {"u16 soul", {84}, 1100, with([](StatsWire& s) { s.soulBytes = 2; }), 21, 123.45, 7},
        // Total capacity and the magic level come with the skills.
        {"new layout", {8, 66, 89}, 1100, with([](StatsWire& s) {
             s.totalCapacity = s.magicLevel = false;
             s.block = std::string(8, '\x01');
         }),
         26, 99, 3},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFeatures(c.features, c.protocolVersion);
        usePlayer();
        // What the message sets to zero or leaves alone shows.
        player->setStamina(1);
        player->setBaseSpeed(1);
        player->setRegenerationTime(1);
        player->setOfflineTrainingTime(1);
        // These values survive only in the new layout row, which expects 99, 3, 4 and 3 back. In
        // the other rows the message must overwrite them.
        player->setTotalCapacity(99);
        player->setMagicLevel(3, 4);
        player->setBaseMagicLevel(3);

        ServerMessageWriter w;
        writeStats(w, c.wire);
        // The extra byte is the opcode. Checking the size before parsing tells a mistake in the
        // written layout from one in the parser.
        EXPECT_EQ(w.bytes().size(), c.bodySize + 1);
        parseThenLight(w);

        EXPECT_EQ(player->getHealth(), 150);
        EXPECT_EQ(player->getMaxHealth(), 200);
        EXPECT_DOUBLE_EQ(player->getFreeCapacity(), 123.45);
        EXPECT_DOUBLE_EQ(player->getTotalCapacity(), c.totalCapacity);
        EXPECT_EQ(player->getExperience(), 1000);
        EXPECT_EQ(player->getLevel(), 20);
        EXPECT_EQ(player->getLevelPercent(), 50);
        EXPECT_EQ(player->getMana(), 60);
        EXPECT_EQ(player->getMaxMana(), 90);
        const bool newLayout = !c.wire.magicLevel;
        EXPECT_EQ(player->getMagicLevel(), newLayout ? 3 : 7);
        EXPECT_EQ(player->getMagicLevelPercent(), newLayout ? 4 : 30);
        EXPECT_EQ(player->getBaseMagicLevel(), c.baseMagicLevel);
        EXPECT_EQ(player->getSoul(), 100);
        // A field that the message lacks must be reset to 0, not left at the 1 set above. The same
        // holds for base speed, regeneration and offline training.
        EXPECT_EQ(player->getStamina(), c.wire.stamina ? 2520 : 0);
        EXPECT_EQ(player->getBaseSpeed(), c.wire.baseSpeed ? 220 : 0);
        EXPECT_EQ(player->getRegenerationTime(), c.wire.regeneration ? 300 : 0);
        EXPECT_EQ(player->getOfflineTrainingTime(), c.wire.offlineTraining ? 600 : 0);
    }
}

TEST_F(PlayerStateHandlers, RepeatedStatisticsRaiseNothingAndATruncatedOneChangesNothing)
{
    g_game.enableFeature(10);
    StatsWire wire;
    wire.regeneration = true;
    ServerMessageWriter w;
    writeStats(w, wire);
    parseCleanly(w);
    EXPECT_NE(playerEvents(), "");
    EXPECT_NE(playerEvents().find("onRegenerationChange|300|"), std::string::npos);

    clearPlayerEvents();
    // The same bytes again: with no value changed, no event may follow.
    parseCleanly(w);
    EXPECT_EQ(playerEvents(), "");

    // Other values, cut before the last field.
    ServerMessageWriter other;
    // These 20 body bytes would be a whole message without feature 10. With it on, the parser
    // still wants two bytes of regeneration time and runs into the end.
    other.opcode(160).u16(1).u16(2).u16(3).u32(4).u16(5).u8(6).u16(7).u16(8).u8(9).u8(10).u8(11);
    LogCapture log;
    parse(other);
    EXPECT_EQ(log.count("InputMessage eof reached"), 1);
    EXPECT_EQ(playerEvents(), "");
    // The message had already delivered 1 for health and 11 for soul, so the old values show that
    // nothing is applied until the whole message has been read.
    EXPECT_EQ(player->getHealth(), 150);
    EXPECT_EQ(player->getSoul(), 100);
}

TEST_F(PlayerStateHandlers, BasicDataAppliesOnlyWhenComplete)
{
    // Together the two features add five bytes: a u32 after the premium byte and a u8 after the
    // vocation. The last message of this test, sent without them, goes straight from premium to
    // vocation to the spell count.
    g_game.enableFeature(57);
    g_game.enableFeature(78);
    parseCleanly(ServerMessageWriter().opcode(159).u8(2).u32(99).u8(4).u8(0).u16(3).u8(10).u8(20).u8(30));
    EXPECT_TRUE(playerEvents().starts_with("onPremiumChange|true,onVocationChange|4|0,onSpellsChange|table"))
        << playerEvents();
    EXPECT_TRUE(player->isPremium());
    EXPECT_EQ(player->getVocation(), 4);
    EXPECT_EQ(player->getSpells(), (std::vector<int32_t>{10, 20, 30}));

    clearPlayerEvents();
    LogCapture log;
    // Announces three spells but carries one. Premium 0 and vocation 5 are read before the end is
    // reached, yet neither may be applied.
    parse(ServerMessageWriter().opcode(159).u8(0).u32(99).u8(5).u8(0).u16(3).u8(10));
    EXPECT_EQ(log.count("InputMessage eof reached"), 1);
    EXPECT_EQ(playerEvents(), "");
    EXPECT_TRUE(player->isPremium());
    EXPECT_EQ(player->getVocation(), 4);

    g_game.resetFeatures();
    // A count of zero must empty the list that still holds 10, 20 and 30 from the first message.
    parseCleanly(ServerMessageWriter().opcode(159).u8(1).u8(4).u16(0));
    EXPECT_TRUE(player->getSpells().empty());
}

TEST_F(PlayerStateHandlers, BlessingsCompareAndTheNewLayoutAddsAByte)
{
    parseCleanly(ServerMessageWriter().opcode(156).u16(5));
    parseCleanly(ServerMessageWriter().opcode(156).u16(5));
    g_game.enableFeature(89);
    // Feature 89 puts one more byte behind the u16. The events carry the new value and then the
    // old one, and the repeated 5 raises none.
    parseCleanly(ServerMessageWriter().opcode(156).u16(7).u8(1));
    EXPECT_EQ(playerEvents(), "onBlessingsChange|5|0,onBlessingsChange|7|5");
    EXPECT_EQ(player->getBlessings(), 7);
}

struct SkillsWire
{
    int count = 8;
    int levelBytes = 1;
    int baseBytes = 0; // 0: no base level
    bool newLayout = false;
};

// Skill i: level 10 + i, base 5 + i, percent 40 + i (only the first eight).
void writeSkills(ServerMessageWriter& w, const SkillsWire& wire, int stopAfter = -1)
{
    w.opcode(161);
    // The new layout opens with the magic level: level 70, base 60, a u16 that no check looks at,
    // and 33 percent.
    if(wire.newLayout)
        w.u16(70).u16(60).u16(0).u16(33);
    for(int i = 0; i < wire.count; ++i) {
        // The default of -1 never matches, so the whole list is written. Stopping returns at once
        // and leaves out the closing fields as well.
        if(i == stopAfter)
            return;
        integer(w, 10 + i, wire.levelBytes);
        if(wire.baseBytes != 0)
            integer(w, 5 + i, wire.baseBytes);
        // Skills from index 8 on carry no percentage. In the new layout the percentage grows to
        // two bytes and follows another u16.
        if(i < 8) {
            if(wire.newLayout)
                w.u16(1);
            integer(w, 40 + i, wire.newLayout ? 2 : 1);
        }
    }
    if(wire.newLayout)
        w.u32(12345).u32(0);
}

TEST_F(PlayerStateHandlers, SkillsOverFeatureSets)
{
    struct Case
    {
        const char* name;
        std::vector<int> features;
        SkillsWire wire;
        size_t bodySize;
    };
    // Eight skills of a level and a percentage byte make 16 bytes. Fourteen make 14 + 8 = 22, as
    // the last six lack the percentage. Feature 53 widens the base level that feature 9 brings, so
    // each skill then takes 1 + 2 + 1 = 4 bytes, 32 in all.
    const Case cases[] = {
        {"eight byte skills", {}, {}, 16},
        {"fourteen skills", {76}, {14, 1, 0, false}, 22},
        {"base levels", {9}, {8, 1, 1, false}, 24},
        {"u16 levels", {29}, {8, 2, 0, false}, 24},
        {"u16 base levels", {9, 53}, {8, 1, 2, false}, 32},
        {"new layout", {76, 9, 29, 53, 89}, {14, 2, 2, true}, 8 + 14 * 4 + 8 * 4 + 8},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFeatures(c.features);
        usePlayer();
        player->setTotalCapacity(1);
        player->setMagicLevel(3, 4);
        player->setBaseMagicLevel(3);
        ServerMessageWriter w;
        writeSkills(w, c.wire);
        EXPECT_EQ(w.bytes().size(), c.bodySize + 1);
        parseThenLight(w);
        // The index just past the last skill sent must read 0, which shows that no extra skill was
        // stored.
        EXPECT_EQ(player->getSkillLevel(c.wire.count), 0);
        for(int i = 0; i < c.wire.count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(player->getSkillLevel(i), 10 + i);
            // Without a base level on the wire, the base takes the value of the level.
            EXPECT_EQ(player->getSkillBaseLevel(i), c.wire.baseBytes != 0 ? 5 + i : 10 + i);
            EXPECT_EQ(player->getSkillLevelPercent(i), i < 8 ? 40 + i : 0);
        }
        EXPECT_EQ(player->getMagicLevel(), c.wire.newLayout ? 70 : 3);
        EXPECT_EQ(player->getBaseMagicLevel(), c.wire.newLayout ? 60 : 3);
        EXPECT_EQ(player->getMagicLevelPercent(), c.wire.newLayout ? 33 : 4);
        EXPECT_EQ(player->getTotalCapacity(), c.wire.newLayout ? 12345 : 1); // unscaled
    }
}

TEST_F(PlayerStateHandlers, ATruncatedSkillListKeepsTheSkillsReadSoFar)
{
    ServerMessageWriter w;
    // Writes skills 0 to 2 in full and nothing of skill 3. Unlike the statistics, skills are
    // applied as they are read, so skill 2 keeps level 12 and 42 percent after the failure.
    writeSkills(w, {}, 3);
    LogCapture log;
    parse(w);
    EXPECT_EQ(log.count("InputMessage eof reached"), 1);
    EXPECT_EQ(player->getSkillLevel(2), 12);
    EXPECT_EQ(player->getSkillLevelPercent(2), 42);
    EXPECT_NE(player->getSkillLevel(3), 13);
}

TEST_F(PlayerStateHandlers, HelpersCooldownsAndSessionRows)
{
    const CreaturePtr helper = stdext::make_shared_object<Monster>();
    helper->setId(77);
    g_map.addCreature(helper);
    g_game.enableFeature(35);
    g_game.enableFeature(50);
    g_game.enableFeature(70);
    g_game.enableFeature(4);
    // Gives contact 9 an entry for the two state rows below to change.
    GameStateAccess::vips(g_game)[9] = VipRecord{"Bob", 0, "", 0, false};
    ServerMessageWriter w;
    w.opcode(148).u32(78).u16(4); // not on the map
    w.opcode(148).u32(77).u16(5);
    // This duration is above 2147483647, so it would turn negative if it passed through a signed
    // 32-bit integer.
    w.opcode(164).u8(3).u32(4000000000u);
    w.opcode(165).u8(2).u32(1500);
    w.opcode(166).u32(1000);
    // One message with four bytes, which must raise four events in this order: fight, chase, safe
    // fight and PvP mode.
    w.opcode(167).u8(1).u8(1).u8(0).u8(3);
    w.opcode(174).u16(400);
    w.opcode(177);
    w.opcode(179).u16(401);
    w.opcode(211).u32(9).u8(2);
    w.opcode(212).u32(9); // logout without feature 89
    w.opcode(220).u8(12);
    w.opcode(40).u8(0).u8(50);
    parseCleanly(w);
    // The whole list is compared, order included, so the helper row for the unknown creature 78
    // must have raised nothing.
    EXPECT_EQ(events(), (Events{"onPlayerHelpersUpdate|5", "onSpellCooldown|3|4000000000", "onSpellGroupCooldown|2|1500",
                                "onMultiUseCooldown|1000", "onFightModeChange|1", "onChaseModeChange|1",
                                "onSafeFightChange|false", "onPVPModeChange|3", "onRuleViolationChannel|400",
                                "onRuleViolationLock", "onCloseChannel|401", "onVipStateChange|9|2",
                                "onVipStateChange|9|0", "onTutorialHint|12", "onDeath|0|50"}));
    EXPECT_TRUE(g_game.isDead());
}

TEST_F(PlayerStateHandlers, RowsWhoseLayoutDependsOnTheVersion)
{
    struct Case
    {
        const char* name;
        std::vector<int> features;
        int protocolVersion;
        uint8_t opcode;
        std::string body;
        std::string event;
    };
    // Bodies with zero bytes pass their length explicitly, because a string built from a plain
    // literal would end at the first zero. A death of type 2 carries no penalty byte and reports
    // 100; the new layout reports 0x20 as 32 and has one more byte to read.
    const Case cases[] = {
        {"GM actions from 850", {}, 850, 11, std::string(20, '\x01'), "onGMActions|table"},
        {"GM actions at 849", {}, 849, 11, std::string(23, '\x01'), "onGMActions|table"},
        {"GM actions below 840", {}, 839, 11, std::string(32, '\x01'), "onGMActions|table"},
        {"death without features", {}, 1100, 40, "", "onDeath|0|100"},
        {"death of a type has no penalty", {4, 70}, 1100, 40, "\x02", "onDeath|2|100"},
        {"death with the new layout", {4, 70, 89}, 1100, 40, std::string("\x00\x20\x07", 3), "onDeath|0|32"},
        {"modes without PvP", {}, 1100, 167, std::string("\x01\x02\x01", 3), "onPVPModeChange|0"},
        {"VIP state without a status", {}, 1100, 211, std::string("\x09\x00\x00\x00", 4), "onVipStateChange|9|1"},
        {"VIP groups", {89}, 1100, 212, std::string("\x02\x01\x01\x00g\x00\x02\x00\x00\x01\x05", 11), ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFeatures(c.features, c.protocolVersion);
        GameStateAccess::vips(g_game)[9] = VipRecord{"Bob", 0, "", 0, false};
        // Drops what the setup raised, so that the row is judged by its own events.
        gameeventlog::clear();
        ServerMessageWriter w;
        w.opcode(c.opcode).raw(c.body);
        parseCleanly(w);
        const Events all = events();
        if(c.event.empty()) {
            // With feature 89, opcode 212 raises no event, whereas without it the same opcode logs
            // a contact out.
            EXPECT_TRUE(all.empty());
        } else {
            ASSERT_FALSE(all.empty());
            // Only the beginning is compared, which lets a row leave out whatever follows the
            // table in its event.
            EXPECT_EQ(all.back().substr(0, c.event.size()), c.event);
        }
    }
    // The last GM row, for version 839, carried 32 bytes, and the rows after it send no GM
    // actions.
    EXPECT_EQ(g_game.getGMActions().size(), 32u);
    g_game.setProtocolVersion(1100);
}

TEST_F(PlayerStateHandlers, WithoutALocalPlayerEveryRowReadsThroughAndLogs)
{
    dropLocalPlayer();
    struct Case
    {
        const char* name;
        std::function<void(ServerMessageWriter&)> write;
        const char* handler;
    };
    worldmessages::ItemRecord stone = itemRecord("stone");
    const Case cases[] = {
        {"blessings", [](auto& w) { w.opcode(156).u16(3); }, "ProtocolGame::parseBlessings"},
        {"basic data", [](auto& w) { w.opcode(159).u8(1).u8(2).u16(1).u8(3); }, "ProtocolGame::parsePlayerBasicData"},
        {"statistics", [](auto& w) { writeStats(w, {}); }, "ProtocolGame::parsePlayerStats"},
        {"skills", [](auto& w) { writeSkills(w, {}); }, "ProtocolGame::parsePlayerSkills"},
        {"inventory item", [&](auto& w) { worldmessages::item(w.opcode(120).u8(3), stone, true); },
         "ProtocolGame::parseAddInventoryItem"},
        {"death", [](auto& w) { w.opcode(40); }, "Game::processDeath"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerMessageWriter w;
        c.write(w);
        // A light message follows as a marker: if the handler read too few or too many bytes, the
        // intensity 9 checked below would not arrive properly.
        w.opcode(130).u8(9).u8(1);
        LogCapture log;
        parseAll(w);
        EXPECT_EQ(log.count("parse message exception"), 0);
        EXPECT_EQ(log.count("no local player"), 1);
        EXPECT_EQ(log.count(c.handler), 1);
        EXPECT_EQ(g_map.getLight().intensity, 9);
        // Clears the marker, so that the next row cannot pass on the light left by this one.
        g_map.setLight(Light{});
    }
    // Death takes effect without a player too: the game counts as dead and the event is raised
    // with its defaults. The other five rows raise no events.
    EXPECT_TRUE(g_game.isDead());
    EXPECT_EQ(events(), (Events{"onDeath|0|100"}));
}

} // namespace
