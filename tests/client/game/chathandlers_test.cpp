/*
 * Tests the handlers for chat, text messages, channels, VIP entries and map marks by writing
 * server messages byte by byte and parsing them. Feature numbers and a version choose the layout
 * to read. Handlers report through events, compared as strings of the event's name and its
 * arguments with bars between them. Most tests hand a table of cases to run, each with a name,
 * features, version, writer and expected events; the others parse directly to check the map or an
 * error as well.
 */
#include "gamehandlertest.h"

#include <client/things/animatedtext.h>

#include <framework/core/eventdispatcher.h>

#include <functional>

namespace {

using W = ServerMessageWriter;

constexpr uint8_t Talk = 170;
constexpr uint8_t TextMessage = 180;
constexpr uint8_t AutomapFlag = 221;
// Written after a message under test as a marker: its intensity reaches the map if the bytes
// before it were read to their exact end.
constexpr uint8_t WorldLight = 130;

const Position Spot(100, 200, 7);
const std::string SpotText = "{x=100,y=200,z=7}";

class ChatHandlersTest : public GameHandlerTest
{
protected:
    static std::vector<AnimatedTextPtr> texts() { return g_map.getAnimatedTexts(); }
};

TEST_F(ChatHandlersTest, EveryTalkModeLayout)
{
    // What stands between the mode byte and the text. The modes in a group share one layout.
    enum Tail { WithPosition, WithChannel, WithU32, Bare };
    const std::vector<std::pair<std::vector<int>, Tail>> groups = {
        {{1, 2, 3, 9, 11, 34, 35, 43, 44, 51}, WithPosition},
        {{6, 7, 8, 13}, WithChannel},
        {{47}, WithU32},
        {{4, 10, 12, 14, 48, 49}, Bare},
    };
    int covered = 0;
    for(const auto& [modes, tail] : groups) {
        for(const int mode : modes) {
            SCOPED_TRACE(mode);
            // The byte for a mode depends on the version, so a version that can write the mode is
            // looked up with it.
            const auto [version, wire] = versionWithMode(mode);
            if(version == 0)
                continue; // no version writes it as a byte of its own
            ++covered;
            useFeatures({}, version);
            W w;
            w.opcode(Talk).string("Ann").u8(wire);
            // The values an event carries when the layout has no position or channel.
            std::string position = "nil";
            std::string channel = "0";
            if(tail == WithPosition) {
                w.position(Spot);
                position = SpotText;
            } else if(tail == WithChannel) {
                w.u16(9);
                channel = "9";
            } else if(tail == WithU32)
                w.u32(0xdeadbeef);
            w.string("hello").string("more");
            w.opcode(WorldLight).u8(61).u8(0);
            parseClean(w);
            EXPECT_EQ(g_map.getLight().intensity, 61);
            EXPECT_EQ(events(), std::vector<std::string>{"onTalk|Ann|0|" + std::to_string(mode) + "|hello|" + channel + "|" +
                                                         position + "|more"});
        }
    }
    // The groups hold 10, 4, 1 and 6 modes. A mode skipped above for want of a version would make
    // this fail.
    EXPECT_EQ(covered, 21);
}

// An unknown mode leaves the rest of the message unreadable, so parsing must stop before the light
// that follows and raise no event. Modes 0 and 5 have wire bytes but no talk layout, while byte
// 200 has no mode and is reported as 255.
TEST_F(ChatHandlersTest, TalkAndTextWithoutALayoutAbort)
{
    useFeatures({}, 1100);
    struct Case
    {
        std::string name;
        uint8_t opcode;
        uint8_t wire;
        std::string error;
    };
    const Case cases[] = {
        {"talk mode 5", Talk, wireMode(5), "unknown message mode 5"},
        {"talk mode 0", Talk, wireMode(0), "unknown message mode 0"},
        {"talk without a mode", Talk, 200, "unknown message mode 255"},
        {"text without a mode", TextMessage, 200, "unknown message mode 255"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        W w;
        w.opcode(c.opcode);
        // A talk message has the speaker's name before the mode; a text message begins with the
        // mode.
        if(c.opcode == Talk)
            w.string("Ann");
        w.u8(c.wire).string("hello").string("").opcode(WorldLight).u8(66).u8(0);
        EXPECT_EQ(parseFailure(w), c.error);
        EXPECT_NE(g_map.getLight().intensity, 66);
        EXPECT_TRUE(events().empty());
    }
}

// Covers the fields before the mode. With features 45 and 89 an extra byte follows the statement
// number from version 1241, unless that number is 0; version 1240 has no such byte. Feature 46
// adds a level of two bytes, which 83 widens to four: 70000 fits just the wider one. Feature 83
// alone adds nothing.
TEST_F(ChatHandlersTest, TalkHeader)
{
    const uint8_t say = 1;
    run({
        {"statement 0 keeps the byte out", {45, 89}, 1241,
         [&](W& w) { w.opcode(Talk).u32(0).string("Ann").u8(say).position(Spot).string("a").string(""); },
         {"onTalk|Ann|0|1|a|0|" + SpotText + "|"}},
        {"statement with the byte", {45, 89}, 1241,
         [&](W& w) { w.opcode(Talk).u32(12).string("Ann").u8(0).u8(say).position(Spot).string("a").string(""); },
         {"onTalk|Ann|0|1|a|0|" + SpotText + "|"}},
        {"statement at 1240", {45, 89}, 1240,
         [&](W& w) { w.opcode(Talk).u32(12).string("Ann").u8(say).position(Spot).string("a").string(""); },
         {"onTalk|Ann|0|1|a|0|" + SpotText + "|"}},
        {"level u16", {46}, 1100,
         [&](W& w) { w.opcode(Talk).string("Ann").u16(65535).u8(say).position(Spot).string("a").string(""); },
         {"onTalk|Ann|65535|1|a|0|" + SpotText + "|"}},
        {"level u32", {46, 83}, 1100,
         [&](W& w) { w.opcode(Talk).string("Ann").u32(70000).u8(say).position(Spot).string("a").string(""); },
         {"onTalk|Ann|70000|1|a|0|" + SpotText + "|"}},
        {"u32 level needs the level", {83}, 1100,
         [&](W& w) { w.opcode(Talk).string("Ann").u8(say).position(Spot).string("a").string(""); },
         {"onTalk|Ann|0|1|a|0|" + SpotText + "|"}},
    });
}

TEST_F(ChatHandlersTest, TextMessagesAndTheirNumbers)
{
    useFeatures({}, 1100);
    struct Case
    {
        std::string name;
        std::vector<int> features;
        int mode;
        // As many pairs as the mode's layout holds: two for modes 21, 22 and 25, one for the
        // others here.
        std::vector<std::pair<uint32_t, uint8_t>> values; // value, colour
        std::string font;
        // The texts expected on the map, in order. A value of 0 is read but not shown, so this
        // list can be shorter than the values.
        std::vector<std::pair<std::string, Color>> shown;
    };
    // The colour cases stand on both sides of the limits: 215 is white, while 216 falls back to
    // black as 0 does. The largest value, 4294967295, must not turn negative.
    const Case cases[] = {
        {"first value 0", {}, 21, {{0, 180}, {50, 30}}, "", {{"50", Color::from8bit(30)}}},
        {"both values", {}, 22, {{7, 180}, {4294967295u, 30}}, "", {{"7", Color::from8bit(180)}, {"4294967295", Color::from8bit(30)}}},
        {"one value 0", {}, 23, {{0, 180}}, "", {}},
        {"colour 0", {}, 24, {{1, 0}}, "", {{"1", Color::black}}},
        {"colour 216", {}, 26, {{2, 216}}, "", {{"2", Color::black}}},
        {"colour 215", {}, 41, {{3, 215}}, "", {{"3", Color::white}}},
        {"empty font name", {127}, 27, {{4, 215}}, "", {{"4", Color::white}}},
        {"heal", {127}, 25, {{5, 30}, {0, 0}}, "", {{"5", Color::from8bit(30)}}},
    };
    // A text with no font set, to compare against: an empty font name must leave the default in
    // place.
    const AnimatedTextPtr plain = stdext::make_shared_object<AnimatedText>();
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFeatures(c.features, 1100);
        // Texts of the case before would otherwise be counted in this one.
        g_map.cleanTexts();
        W w;
        w.opcode(TextMessage).u8(wireMode(c.mode)).position(Spot);
        for(const auto& [value, colour] : c.values)
            w.u32(value).u8(colour);
        // Feature 127, the one feature used in this table, adds a font name after the numbers.
        if(!c.features.empty())
            w.string(c.font);
        w.string("You lose.").string("");
        parseClean(w);
        ASSERT_EQ(texts().size(), c.shown.size());
        for(size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_EQ(texts()[i]->getText(), c.shown[i].first);
            EXPECT_EQ(texts()[i]->getColor(), c.shown[i].second);
            EXPECT_EQ(texts()[i]->getPosition(), Spot);
            EXPECT_EQ(texts()[i]->getCachedText().getFont(), plain->getCachedText().getFont());
        }
        EXPECT_EQ(events(), std::vector<std::string>{"onTextMessage|" + std::to_string(c.mode) + "|You lose.|"});
    }
    g_map.cleanTexts();
}

TEST_F(ChatHandlersTest, TextMessageReadsEverythingBeforeItShowsNumbers)
{
    useFeatures({}, 1100);
    g_map.cleanTexts();
    W w;
    // Both numbers are complete, but the second of the two closing strings is missing. Showing
    // numbers while reading would leave 10 and 20 on the map before the failure.
    w.opcode(TextMessage).u8(wireMode(21)).position(Spot).u32(10).u8(30).u32(20).u8(40).string("cut");
    EXPECT_EQ(parseFailure(w), "InputMessage eof reached");
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(events().empty());
}

// Modes 6, 31 and 33 carry a two-byte number before the text, which the event leaves out. Mode 18
// has the text alone, and so has mode 0, which a talk message rejects.
TEST_F(ChatHandlersTest, TextMessageLayouts)
{
    run({
        {"channel", {}, 1100, [](W& w) { w.opcode(TextMessage).u8(wireMode(6)).u16(9).string("a").string("b"); },
         {"onTextMessage|6|a|b"}},
        {"31", {}, 1100, [](W& w) { w.opcode(TextMessage).u8(wireMode(31)).u16(9).string("a").string("b"); },
         {"onTextMessage|31|a|b"}},
        {"33", {}, 1100, [](W& w) { w.opcode(TextMessage).u8(wireMode(33)).u16(9).string("a").string("b"); },
         {"onTextMessage|33|a|b"}},
        {"plain", {}, 1100, [](W& w) { w.opcode(TextMessage).u8(wireMode(18)).string("a").string("b"); },
         {"onTextMessage|18|a|b"}},
        {"mode 0", {}, 1100, [](W& w) { w.opcode(TextMessage).u8(0).string("a").string(""); }, {"onTextMessage|0|a|"}},
    });
    g_map.cleanTexts();
}

TEST_F(ChatHandlersTest, ChannelsAndRuleViolations)
{
    // Two lists of names, each after a two-byte count. Feature 11 adds them to the channel
    // messages; they are read past and do not show in the events.
    const auto members = [](W& w) { w.u16(2).string("ann").string("bob").u16(1).string("cid"); };
    // The cases with feature 22 also show that channel names and rule violation names stay as they
    // were sent, unlike the names in the next test.
    run({
        {"list", {}, 1100, [](W& w) { w.opcode(171).u8(2).u16(1).string("World").u16(65535).string("Trade"); },
         {"onChannelList|{{1,World},{65535,Trade}}"}},
        {"empty list", {}, 1100, [](W& w) { w.opcode(171).u8(0); }, {"onChannelList|{}"}},
        {"open", {22}, 1100, [](W& w) { w.opcode(172).u16(5).string("trade chat"); }, {"onOpenChannel|5|trade chat"}},
        {"open with members", {11, 22}, 1100, [&](W& w) { w.opcode(172).u16(5).string("trade chat"); members(w); },
         {"onOpenChannel|5|trade chat"}},
        {"own private with members", {11}, 1100, [&](W& w) { w.opcode(178).u16(6).string("ann's"); members(w); },
         {"onOpenOwnPrivateChannel|6|ann's"}},
        {"own private", {}, 1100, [](W& w) { w.opcode(178).u16(6).string("ann's"); }, {"onOpenOwnPrivateChannel|6|ann's"}},
        {"rule violation remove", {22}, 1100, [](W& w) { w.opcode(175).string("bad guy"); }, {"onRuleViolationRemove|bad guy"}},
        {"rule violation cancel", {22}, 1100, [](W& w) { w.opcode(176).string("bad guy"); }, {"onRuleViolationCancel|bad guy"}},
        {"channel event", {}, 1100, [](W& w) { w.opcode(243).u16(5).string("ann lee").u8(1); }, {"onChannelEvent|5|ann lee|1"}},
    });
}

TEST_F(ChatHandlersTest, NamesAreCapitalisedWithFeature22Only)
{
    // One set of bytes serves both cases, so a difference in the events comes from the feature
    // alone. The spoken text "hi" must stay as it is in both.
    const auto messages = [](W& w) {
        w.opcode(Talk).string("ann lee").u8(wireMode(1)).position(Spot).string("hi").string("");
        w.opcode(173).string("ann lee");
        w.opcode(210).u32(7).string("ann lee").u8(1);
        w.opcode(243).u16(5).string("ann lee").u8(0);
    };
    const std::vector<std::string> asRead = {"onTalk|ann lee|0|1|hi|0|" + SpotText + "|", "onOpenPrivateChannel|ann lee",
                                             "onAddVip|7|ann lee|1||0|false", "onChannelEvent|5|ann lee|0"};
    const std::vector<std::string> capitalised = {"onTalk|Ann Lee|0|1|hi|0|" + SpotText + "|", "onOpenPrivateChannel|Ann Lee",
                                                  "onAddVip|7|Ann Lee|1||0|false", "onChannelEvent|5|Ann Lee|0"};
    run({{"without", {}, 1100, messages, asRead}, {"with", {22}, 1100, messages, capitalised}});
}

TEST_F(ChatHandlersTest, VipEntriesAndGroups)
{
    // Feature 52 puts a description, a four-byte number and a flag byte before the state. With 89
    // a count and that many group ids follow the state; here 2, then 1 and 3, which the event
    // leaves out. Opcode 212 is a group list with feature 89 and a logout without it. The group
    // list ends with one more byte, even when it is empty.
    run({
        {"plain", {}, 1100, [](W& w) { w.opcode(210).u32(7).string("Ann").u8(1); }, {"onAddVip|7|Ann|1||0|false"}},
        {"details", {52}, 1100, [](W& w) { w.opcode(210).u32(7).string("Ann").string("friend").u32(3).u8(2).u8(0); },
         {"onAddVip|7|Ann|0|friend|3|true"}},
        {"groups of the new layout", {52, 89}, 1100,
         [](W& w) { w.opcode(210).u32(4000000000u).string("Ann").string("").u32(0).u8(0).u8(2).u8(2).u8(1).u8(3); },
         {"onAddVip|4000000000|Ann|2||0|false"}},
        {"group list", {89}, 1100, [](W& w) { w.opcode(212).u8(2).u8(1).string("Friends").u8(0).u8(2).string("Foes").u8(1).u8(5); },
         {}},
        {"empty group list", {89}, 1100, [](W& w) { w.opcode(212).u8(0).u8(5); }, {}},
        {"logout", {}, 1100, [](W& w) { w.opcode(212).u32(4000000000u); }, {"onVipStateChange|4000000000|0"}},
    });
    // The entry was added by the third case with state 2, and the logout in the last case set it
    // to 0. Its id is above the signed 32-bit range, so it must stay unsigned on the way.
    EXPECT_EQ(std::get<0>(g_game.getVips().at(4000000000u)), "Ann");
    EXPECT_EQ(std::get<1>(g_game.getVips().at(4000000000u)), 0u);
}

TEST_F(ChatHandlersTest, AutomapFlags)
{
    // The part shared by the layouts: position, icon number and description.
    const auto mark = [](W& w) { w.position(Spot).u8(4).string("cave"); };
    // Feature 38 adds a closing byte that tells adding from removing: 0 adds, while 1 and 2 both
    // remove. Feature 89 puts a sub-kind byte in front, and 0 there means a mark.
    run({
        {"add", {}, 1100, [&](W& w) { w.opcode(AutomapFlag); mark(w); }, {"onAddAutomapFlag|" + SpotText + "|4|cave"}},
        {"add with the flag", {38}, 1100, [&](W& w) { w.opcode(AutomapFlag); mark(w); w.u8(0); },
         {"onAddAutomapFlag|" + SpotText + "|4|cave"}},
        {"remove", {38}, 1100, [&](W& w) { w.opcode(AutomapFlag); mark(w); w.u8(2); },
         {"onRemoveAutomapFlag|" + SpotText + "|4|cave"}},
        {"new layout mark", {89, 38}, 1100, [&](W& w) { w.opcode(AutomapFlag).u8(0); mark(w); w.u8(1); },
         {"onRemoveAutomapFlag|" + SpotText + "|4|cave"}},
    });

    // The new layout's other sub-kinds are read past without an event.
    const std::vector<std::pair<int, std::function<void(W&)>>> kinds = {
        {1, [](W& w) { w.u16(2).u32(1).u32(2).u16(1).u16(3).u16(2).u16(4).u16(5); }},
        {2, [](W& w) { w.u16(1).u16(2).u8(3).u8(4); }},
        {3, [](W& w) { w.u8(1).u8(2).u8(3); }},
        {4, [](W& w) { w.u8(1).u8(2).u8(3); }},
        {5, [](W& w) { w.u16(1).u8(2).u8(2).u16(1).u16(2).u8(3).u8(4).u16(5).u16(6).u8(7).u8(8); }},
        {6, [](W&) {}},
        {7, [](W&) {}},
        {8, [](W&) {}},
        {9, [](W& w) { w.u32(1).u32(2).u8(1).u16(3).u32(4).u32(5).u8(6).u16(7); }},
        {10, [](W& w) { w.u16(1); }},
        {11, [](W&) {}},
        {255, [](W&) {}},
    };
    std::vector<Case> cases;
    // Kind and body are copied into the writer, so a case stays valid after the loop has moved on.
    for(const auto& [kind, body] : kinds)
        cases.push_back({"sub-kind " + std::to_string(kind), {89}, 1100, [kind = kind, body = body](W& w) {
                             w.opcode(AutomapFlag).u8(uint32_t(kind));
                             body(w);
                         },
                         {}});
    run(cases);
}

} // namespace
