/*
 * Writes server commands byte by byte, runs them through the protocol parser and checks the map,
 * the creatures, the features and the recorded script events. Many messages end with a world light
 * command whose intensity the test knows: if a handler reads one byte too few or too many, that
 * light does not arrive as written. The features and protocol version in force select the layout
 * of several commands, so table cases set them before parsing. The fixture supplies one creature
 * the map knows and an id it does not.
 */
#include "handlertest.h"

#include <client/things/monster.h>

#include <functional>

namespace {

using namespace worldmessages;

constexpr uint8_t Features = 67;
constexpr uint8_t AwareRangeOpcode = 66;
constexpr uint8_t ExtendedOpcode = 50;
constexpr uint8_t CreaturesMark = 147;
constexpr uint8_t CreatureTypeOpcode = 149;
constexpr uint8_t WorldLight = 130;

class ControlHandlersTest : public HandlerTest
{
protected:
    // Only this id is registered with the map. The other one exists to show that a command for a
    // missing creature is still read to its end.
    static constexpr uint32_t KnownId = 77;
    static constexpr uint32_t UnknownId = 78;

    void SetUp() override
    {
        HandlerTest::SetUp();
        rat = stdext::make_shared_object<Monster>();
        rat->setId(KnownId);
        // This makes the creature known by id without placing it on a tile.
        g_map.addCreature(rat);
    }
    void TearDown() override
    {
        // A running progress bar's update event holds its creature.
        rat->setProgressBar(0, false);
        rat = nullptr;
        HandlerTest::TearDown();
    }
    // A world light whose intensity marks where the parser stood after the command.
    static void sentinel(ServerMessageWriter& w, uint8_t intensity = 77) { w.opcode(WorldLight).u8(intensity).u8(215); }

    CreaturePtr rat;
};

TEST_F(ControlHandlersTest, FeaturePairsApplyOneAtATime)
{
    struct Case
    {
        std::string name;
        std::vector<std::pair<int, int>> pairs;
        std::vector<int> on, off;
        std::string error; // "" when the message parses
    };
    // Every case starts with only feature 5 on. Pairs apply in order, so setting and then clearing
    // 40 leaves it off, and a state such as 7 counts as on. Position 130 is the last valid one. At
    // 131 parsing fails, yet 7 stays on because it came earlier, and 8 is never reached.
    const Case cases[] = {
        {"no pairs", {}, {5}, {40}, ""},
        {"set", {{40, 1}, {41, 7}}, {5, 40, 41}, {}, ""},
        {"set then clear", {{40, 1}, {40, 0}, {5, 0}}, {}, {40, 5}, ""},
        {"last bit", {{130, 1}}, {130}, {}, ""},
        {"outside the set", {{7, 1}, {131, 1}, {8, 1}}, {7}, {8}, "invalid bitset position"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFeatures({5});
        ServerMessageWriter w;
        w.opcode(Features).u16(uint32_t(c.pairs.size()));
        for(const auto& [feature, state] : c.pairs)
            w.u8(uint32_t(feature)).u8(uint32_t(state));
        sentinel(w);
        if(c.error.empty()) {
            parseClean(w);
            EXPECT_EQ(g_map.getLight().intensity, 77);
        } else
            EXPECT_EQ(parseFailure(w), c.error);
        for(int f : c.on)
            EXPECT_TRUE(g_features.has(f)) << f;
        for(int f : c.off)
            EXPECT_FALSE(g_features.has(f)) << f;
        EXPECT_TRUE(events().empty());
        // Clears the light, or the next case could pass on the intensity of 77 left by this one.
        g_map.setLight(Light{});
    }
}

// Statistics of the own character with no other features: health and mana are u32 with feature 28.
void writeStatistics(ServerMessageWriter& w, bool wide, uint32_t health)
{
    // Chooses the width on the writing side, which must match the state of feature 28 in the
    // parser at that point. 40000 and 60000 fit in 16 bits; 150000 does not and needs the wide
    // form.
    const auto wideValue = [&](uint32_t value) { wide ? w.u32(value) : w.u16(value); };
    w.opcode(160);
    wideValue(health);
    wideValue(60000);
    w.u16(1000).u32(5000).u16(30).u8(50);
    wideValue(90);
    wideValue(100);
    w.u8(10).u8(20).u8(100);
}

TEST_F(ControlHandlersTest, SwitchInMidMessageChangesTheNextMessagesWidths)
{
    ServerMessageWriter w;
    // The switch has to take effect before the next command of the same message is read. If it
    // came later, the first statistics would be read with 2 byte values and everything after them
    // would be out of step.
    w.opcode(Features).u16(1).u8(28).u8(1);
    writeStatistics(w, true, 150000);
    w.opcode(Features).u16(1).u8(28).u8(0);
    writeStatistics(w, false, 40000);
    sentinel(w);
    parseClean(w);
    EXPECT_EQ(g_map.getLight().intensity, 77);
    // The second, narrow statistics win, which shows that switching back worked too.
    EXPECT_EQ(player->getHealth(), 40000);
    EXPECT_EQ(player->getMaxHealth(), 60000);
}

TEST_F(ControlHandlersTest, AwareRangeKeepsOneTileMoreRightAndDown)
{
    struct Case
    {
        int width, height, left, right, top, bottom;
    };
    // Left and top are half the size rounded down, and right and bottom are one more. Width 17
    // gives 8 and 9, width 18 gives 9 and 10, and width 0 still gives 0 and 1.
    for(const Case& c : {Case{17, 13, 8, 9, 6, 7}, Case{18, 18, 9, 10, 9, 10}, Case{0, 1, 0, 1, 0, 1}}) {
        SCOPED_TRACE(c.width);
        clearEvents();
        ServerMessageWriter w;
        w.opcode(AwareRangeOpcode).u8(uint32_t(c.width)).u8(uint32_t(c.height));
        parseClean(w);
        const AwareRange range = g_map.getAwareRangeValues();
        EXPECT_EQ(range.left, c.left);
        EXPECT_EQ(range.right, c.right);
        EXPECT_EQ(range.top, c.top);
        EXPECT_EQ(range.bottom, c.bottom);
        // Scripts receive the width and height as sent, not the four distances derived from them.
        EXPECT_EQ(events(), std::vector<std::string>{"onMapChangeAwareRange|" + std::to_string(c.width) + "|" +
                                                      std::to_string(c.height)});
    }
}

TEST_F(ControlHandlersTest, AwareRangeDropsWhatFallsOutside)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    g_map.setAwareRange(AwareRange{8, 9, 7, 8});
    const auto far = stdext::make_shared_object<Monster>();
    far->setId(79);
    g_map.addCreature(far);
    // Eight squares right of the centre: inside the first range, which reaches 9, but outside the
    // new one, which reaches 10 / 2 + 1 = 6.
    const Position outside(108, 100, 7);
    g_map.addThing(far, outside, -1);
    // Proves that the creature was really there, so that the count of zero below comes from the
    // range change.
    ASSERT_EQ(thingCount(outside), 1u);
    ServerMessageWriter w;
    w.opcode(AwareRangeOpcode).u8(10).u8(10); // right 6
    parseClean(w);
    EXPECT_EQ(thingCount(outside), 0u);
}

TEST_F(ControlHandlersTest, ExtendedOpcodeZeroOpensTheChannelAndOthersReachScripts)
{
    ServerMessageWriter other;
    // Two commands in one message: an empty text must still produce an event, and neither code may
    // open the channel.
    other.opcode(ExtendedOpcode).u8(5).string("");
    other.opcode(ExtendedOpcode).u8(255).string("{\"a\":1}");
    parseClean(other);
    EXPECT_FALSE(protocol->isExtendedOpcodesEnabled());
    EXPECT_EQ(events(), (std::vector<std::string>{"protocol.onExtendedOpcode|5|", "protocol.onExtendedOpcode|255|{\"a\":1}"}));

    clearEvents();
    ServerMessageWriter enable;
    // Code 0 is used up by the protocol itself. Its text is read to stay in step but reaches no
    // script.
    enable.opcode(ExtendedOpcode).u8(0).string("ignored");
    parseClean(enable);
    EXPECT_TRUE(protocol->isExtendedOpcodesEnabled());
    EXPECT_TRUE(events().empty());
}

TEST_F(ControlHandlersTest, CreatureAdjustmentsForKnownAndUnknownCreatures)
{
    struct Case
    {
        std::string name;
        int protocolVersion;
        std::vector<int> features;
        std::function<void(ServerMessageWriter&, uint32_t id)> write;
        std::function<void(Creature&)> check;
        std::string unknownLog;
    };
    // For the marks, kind 1 is the timed square, while 0 and 2 both set the static one. Colour 255
    // hides the static square but is an ordinary colour for the timed one. From version 1035 a
    // command holds one mark; at 1034 a count comes first, here 2. With feature 89, type 3 is
    // followed by four more bytes, which type 2 does not have.
    const Case cases[] = {
        {"progress bar", 1100, {}, [](auto& w, uint32_t id) { w.opcode(59).u32(id).u32(1500).u8(1); },
         [](Creature&) {}, "could not get creature with id 78"},
        {"static square hidden", 1100, {},
         [](auto& w, uint32_t id) { w.opcode(CreaturesMark).u32(id).u8(0).u8(255); },
         [](Creature& c) { EXPECT_FALSE(c.isStaticSquareVisible()); }, "could not get creature"},
        {"static square shown", 1100, {},
         [](auto& w, uint32_t id) { w.opcode(CreaturesMark).u32(id).u8(2).u8(180); },
         [](Creature& c) {
             EXPECT_TRUE(c.isStaticSquareVisible());
             EXPECT_EQ(c.getStaticSquareColor(), Color::from8bit(180));
         },
         "could not get creature"},
        {"timed square 255", 1100, {},
         [](auto& w, uint32_t id) { w.opcode(CreaturesMark).u32(id).u8(1).u8(255); },
         [](Creature& c) {
             EXPECT_TRUE(c.isTimedSquareVisible());
             EXPECT_EQ(c.getTimedSquareColor(), Color::from8bit(255));
             EXPECT_TRUE(c.isStaticSquareVisible()); // untouched
         },
         "could not get creature"},
        {"one mark from 1035", 1035, {},
         [](auto& w, uint32_t id) { w.opcode(CreaturesMark).u32(id).u8(0).u8(40); },
         [](Creature& c) { EXPECT_EQ(c.getStaticSquareColor(), Color::from8bit(40)); }, "could not get creature"},
        {"marks with a count", 1034, {},
         [](auto& w, uint32_t id) { w.opcode(CreaturesMark).u8(2).u32(id).u8(0).u8(255).u32(id).u8(1).u8(30); },
         [](Creature& c) {
             EXPECT_FALSE(c.isStaticSquareVisible());
             EXPECT_EQ(c.getTimedSquareColor(), Color::from8bit(30));
         },
         "could not get creature"},
        {"type", 1100, {}, [](auto& w, uint32_t id) { w.opcode(CreatureTypeOpcode).u32(id).u8(3); },
         [](Creature& c) { EXPECT_EQ(c.getType(), 3); }, "could not get creature"},
        {"type 2 new layout", 1100, {89}, [](auto& w, uint32_t id) { w.opcode(CreatureTypeOpcode).u32(id).u8(2); },
         [](Creature& c) { EXPECT_EQ(c.getType(), 2); }, "could not get creature"},
        {"type 3 new layout", 1100, {89},
         [](auto& w, uint32_t id) { w.opcode(CreatureTypeOpcode).u32(id).u8(3).u32(0xdeadbeef); },
         [](Creature& c) { EXPECT_EQ(c.getType(), 3); }, "could not get creature"},
    };
    for(const Case& c : cases) {
        // The same bytes run for both ids, since the length of a command must not depend on
        // whether the creature is found.
        for(const uint32_t id : {KnownId, UnknownId}) {
            SCOPED_TRACE(c.name + (id == KnownId ? " known" : " unknown"));
            useFeatures(c.features, c.protocolVersion);
            // Gives every run a visible static square, so that hiding it has an effect and the
            // timed mark can be seen to leave it alone.
            rat->showStaticSquare(Color::white);
            ServerMessageWriter w;
            c.write(w, id);
            // The intensity is 87 for the known id and 88 for the unknown one, so a light left by
            // the run before cannot pass for this one.
            sentinel(w, uint8_t(10 + id));
            LogCapture log;
            parseClean(w);
            EXPECT_EQ(g_map.getLight().intensity, 10 + id);
            if(id == KnownId)
                c.check(*rat);
            else
                EXPECT_GE(log.count(c.unknownLog), 1);
        }
    }
}

TEST_F(ControlHandlersTest, ServerTimeReachesScripts)
{
    ServerMessageWriter w;
    w.opcode(239).u8(13).u8(45);
    parseClean(w);
    EXPECT_EQ(events(), std::vector<std::string>{"onServerTime|13|45"});
}

// Each body is read to its end: the world light after it is read as the next command.
TEST_F(ControlHandlersTest, SkippedBodiesStayInStep)
{
    struct Case
    {
        std::string name;
        uint8_t opcode;
        std::vector<int> features;
        int protocolVersion;
        std::function<void(ServerMessageWriter&)> body;
    };
    // Used only by the case with feature 93, where an item record carries a tooltip that must be
    // skipped as well.
    ItemRecord coins = itemRecord("coins", 7);
    coins.tooltip = "shiny";
    // The bodies cover the parts whose length varies. 229 and 245 start with a count of 2 and
    // repeat their group twice, and 245 also runs with zero. In 226 a nonzero byte announces a
    // text. With feature 89, 207 has one more byte at version 1220 than at 1219, so both sides of
    // that limit are tested. 155 is written two bytes shorter before its raw block at 1220.
    const Case cases[] = {
        {"118", 118, {}, 1100, [&](auto& w) { item(w, itemRecord("stone"), true); w.string("x"); }},
        {"118 tooltip", 118, {93}, 1100, [&](auto& w) { item(w, coins, true); w.string("x"); }},
        {"155", 155, {}, 1100,
         [](auto& w) { w.u8(2).u16(1).u8(2).u16(3).u8(4).raw(std::string(9, '\x01')).u8(1).u32(5).u8(6).string("s"); }},
        {"155 at 1220", 155, {}, 1220,
         [](auto& w) { w.u8(1).u16(1).u8(2).u8(3).raw(std::string(9, '\x01')).u8(0); }},
        {"192", 192, {}, 1100, [](auto& w) { w.u8(1).u8(2).u8(3).u16(4).u8(5).u16(6); }},
        {"207", 207, {}, 1100, [&](auto& w) { w.u8(1).u8(2).string("a"); item(w, itemRecord("bag"), true); w.u8(3).u8(1).string("b").string("c"); }},
        {"207 new layout below 1220", 207, {89}, 1219,
         [&](auto& w) { w.u8(1).u8(2).string("a"); item(w, itemRecord("bag"), true); w.u8(3).u8(0); }},
        {"207 new layout at 1220", 207, {89}, 1220,
         [&](auto& w) { w.u8(1).u8(9).u8(2).string("a"); item(w, itemRecord("bag"), true); w.u8(3).u8(0); }},
        {"226 without text", 226, {}, 1100, [](auto& w) { w.u8(1).u32(2).u8(3).u8(0).u32(4).u16(5).u16(6); }},
        {"226 with text", 226, {}, 1100, [](auto& w) { w.u8(1).u32(2).u8(3).u8(2).string("t").u32(4).u16(5).u16(6); }},
        {"229", 229, {}, 1100, [](auto& w) { w.u8(2).u32(1).u8(2).string("a").u16(3).u32(4).u8(5).string("").u16(6); }},
        {"234", 234, {}, 1100, [](auto& w) { w.u32(1).string("abc"); }},
        {"237", 237, {}, 1100, [](auto& w) { w.u8(1).string("abc"); }},
        {"245", 245, {}, 1100, [](auto& w) { w.u16(2).u16(1).u8(2).u16(3).u16(4).u8(5).u16(6); }},
        {"245 empty", 245, {}, 1100, [](auto& w) { w.u16(0); }},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFeatures(c.features, c.protocolVersion);
        ServerMessageWriter w;
        w.opcode(c.opcode);
        c.body(w);
        sentinel(w, c.opcode);
        parseClean(w);
        EXPECT_EQ(g_map.getLight().intensity, c.opcode);
        // These bodies are read and dropped: no script may hear of them.
        EXPECT_TRUE(events().empty()) << testing::PrintToString(events());
    }
}

} // namespace
