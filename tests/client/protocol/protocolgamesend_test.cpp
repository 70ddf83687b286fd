/*
 * Pins down the exact bytes the protocol's senders write, by feature set and protocol version,
 * without a connection. KeepingProtocolGame overrides send() and stores each finished message, and
 * the tests compare what it stored with payloads built by bytes() and str(). Features and version
 * are state outside the protocol object, so they have to be set before a sender is called and put
 * back afterwards. Further tests cover the calls that must send nothing, either by refusing or by
 * throwing.
 */
#include "framework/net/nettest.h"

#include <client/protocol/protocolgame.h>
#include <client/protocol/protocolversion.h>
#include <client/things/outfit.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A protocol that keeps each message in place of sending it.
class KeepingProtocolGame : public ProtocolGame
{
public:
    // Takes the place of the network send at the end of each sender. The buffer is stored before
    // the message is reset, because the tests read it after the sender has returned.
    void send(const OutputMessagePtr& message, bool raw) override
    {
        sent.push_back(message->getBuffer());
        raws.push_back(raw);
        message->reset();
    }
    std::vector<std::string> sent;
    // Parallel to sent: raws[i] is the raw flag that came with sent[i].
    std::vector<bool> raws;
};

// Each value becomes one byte, so wider numbers must be split by the caller, low byte first:
// 0x0201 is written as 1, 2. Values above 127 may turn negative as char, which does no harm since
// both sides of the comparison are strings of char.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for(const int value : values)
        out += char(value);
    return out;
}

// A string field: u16 length, then the text.
std::string str(const std::string& text) { return bytes({int(text.size() & 0xFF), int(text.size() >> 8)}) + text; }

// Gives each test an empty feature set and version 1100, the ground on which the cases without
// features rely.
class SendersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        writableFeatures().reset();
        setSessionProtocolVersion(1100);
    }
    void TearDown() override
    {
        // The feature set and version outlive the fixture, so they are put back here for tests
        // that do not use it.
        writableFeatures().reset();
        setSessionProtocolVersion(0);
    }

    // Replaces the feature set instead of adding to it: features named in an earlier call are gone
    // after the next one.
    void setUpGame(std::initializer_list<int> features, int version)
    {
        writableFeatures().reset();
        for(const int feature : features)
            writableFeatures().set(feature, true);
        setSessionProtocolVersion(version);
    }
};

using Send = std::function<void(ProtocolGame&)>;

// One row of the sender table: the features and version to set up, the call to make, and the whole
// message expected from it.
struct Case
{
    const char* name;
    std::vector<int> features;
    int version;
    Send send;
    // Begins with the opcode byte and holds no frame or length around the message.
    std::string payload;
};

const Position A(100, 200, 7);
// A position takes five bytes: x and y as two bytes each, low byte first, then z as one.
const std::string PosA = bytes({100, 0, 200, 0, 7});

// The type and mount are wider than a byte, so the payload shows how many bytes were written. Type
// 0x0130 appears as 0x30 alone without features, and as 0x30, 1 in the case with every field.
Outfit sampleOutfit()
{
    Outfit outfit;
    outfit.type = 0x0130;
    outfit.head = 1;
    outfit.body = 2;
    outfit.legs = 3;
    outfit.feet = 4;
    outfit.addons = 3;
    outfit.mount = 0x0201;
    outfit.wings = 5;
    outfit.aura = 6;
    outfit.shader = "glow";
    outfit.healthBar = 7;
    outfit.manaBar = 8;
    return outfit;
}

// Many rows come in pairs that differ only in a feature or version, to show both sides of a
// switch. Feature 108 widens the item count, 90 appends position and direction to talk, and 50
// appends the PVP mode. Version 1001 adds a byte 3 to the bug report, and 910 drops the trailing 0
// of share experience. Feature 89 needs version 1220 as well: at 1219 the outfit is written as if
// it were not set.
TEST_F(SendersTest, EachSenderWritesItsPayload)
{
    using namespace Qln;
    // Values too wide for their field lose their high bytes. A count of 300 is 0x012C, so one byte
    // holds 44 and two bytes hold 44, 1; likewise x = 65538 is written as 2, 0 and z = 260 as 4.
    // In the talk rows the mode passes through the wire table: at 1100, mode 15 leaves as 16, and
    // modes 48 and 60 have no byte and leave as 255. The mode itself still decides the fields, so
    // 48 writes the receiver and 60 does not.
    const Case cases[] = {
        {"logout", {}, 1100, [](ProtocolGame& p) { p.sendLogout(); }, bytes({20})},
        {"ping", {}, 1100, [](ProtocolGame& p) { p.sendPing(); }, bytes({29})},
        {"new walk", {}, 1100, [](ProtocolGame& p) { p.sendNewWalk(5, 0, A, 0, {East}); },
         bytes({69, 5, 0, 0, 0, 0, 0, 0, 0, 100, 0, 200, 0, 7, 0, 1, 0, 1})},
        {"auto walk", {}, 1100, [](ProtocolGame& p) { p.sendAutoWalk({North, East}); }, bytes({100, 2, 3, 1})},
        {"walk direction codes", {}, 1100,
         [](ProtocolGame& p) { p.sendAutoWalk({North, East, South, West, NorthEast, SouthEast, SouthWest, NorthWest, InvalidDirection}); },
         bytes({100, 9, 3, 1, 7, 5, 2, 8, 6, 4, 0})},
        {"equip, u8 count", {}, 1100, [](ProtocolGame& p) { p.sendEquipItem(0x0B0A, 300); }, bytes({119, 10, 11, 44})},
        {"equip, u16 count", {108}, 1100, [](ProtocolGame& p) { p.sendEquipItem(0x0B0A, 300); }, bytes({119, 10, 11, 44, 1})},
        {"move, u8 count", {}, 1100, [](ProtocolGame& p) { p.sendMove(A, 2148, 1, Position(101, 200, 7), 5); },
         bytes({120, 100, 0, 200, 0, 7, 100, 8, 1, 101, 0, 200, 0, 7, 5})},
        {"move, u16 count", {108}, 1100, [](ProtocolGame& p) { p.sendMove(A, 2148, 1, Position(101, 200, 7), 5); },
         bytes({120, 100, 0, 200, 0, 7, 100, 8, 1, 101, 0, 200, 0, 7, 5, 0})},
        {"move, wide coordinates cut", {}, 1100, [](ProtocolGame& p) { p.sendMove(Position(65536 + 2, 3, 256 + 4), 1, 257, A, 0); },
         bytes({120, 2, 0, 3, 0, 4, 1, 0, 1}) + PosA + bytes({0})},
        {"buy, amount 300 cut", {}, 1100, [](ProtocolGame& p) { p.sendBuyItem(0x0201, 3, 300, true, false); },
         bytes({122, 1, 2, 3, 44, 1, 0})},
        {"sell, u8 amount", {}, 1100, [](ProtocolGame& p) { p.sendSellItem(0x0201, 3, 300, true); }, bytes({123, 1, 2, 3, 44, 1})},
        {"sell, u16 amount", {39}, 1100, [](ProtocolGame& p) { p.sendSellItem(0x0201, 3, 300, false); },
         bytes({123, 1, 2, 3, 44, 1, 0})},
        {"request trade", {}, 1100, [](ProtocolGame& p) { p.sendRequestTrade(A, 0x0201, 2, 0x04030201); },
         bytes({125}) + PosA + bytes({1, 2, 2, 1, 2, 3, 4})},
        {"inspect trade", {}, 1100, [](ProtocolGame& p) { p.sendInspectTrade(true, 4); }, bytes({126, 1, 4})},
        {"use item", {}, 1100, [](ProtocolGame& p) { p.sendUseItem(A, 0x0201, 2, 3); }, bytes({130}) + PosA + bytes({1, 2, 2, 3})},
        {"use item with", {}, 1100, [](ProtocolGame& p) { p.sendUseItemWith(A, 0x0201, 2, Position(1, 2, 3), 0x0403, 5); },
         bytes({131}) + PosA + bytes({1, 2, 2, 1, 0, 2, 0, 3, 3, 4, 5})},
        {"use on creature", {}, 1100, [](ProtocolGame& p) { p.sendUseOnCreature(A, 0x0201, 2, 0x04030201); },
         bytes({132}) + PosA + bytes({1, 2, 2, 1, 2, 3, 4})},
        {"rotate", {}, 1100, [](ProtocolGame& p) { p.sendRotateItem(A, 0x0201, 2); }, bytes({133}) + PosA + bytes({1, 2, 2})},
        {"close container", {}, 1100, [](ProtocolGame& p) { p.sendCloseContainer(3); }, bytes({135, 3})},
        {"up container", {}, 1100, [](ProtocolGame& p) { p.sendUpContainer(3); }, bytes({136, 3})},
        {"edit list", {}, 1100, [](ProtocolGame& p) { p.sendEditList(0x04030201, 9, "ab"); }, bytes({138, 9, 1, 2, 3, 4}) + str("ab")},
        {"wrap", {}, 1100, [](ProtocolGame& p) { p.sendWrapItem(A, 0x0201, 2); }, bytes({139}) + PosA + bytes({1, 2, 2})},
        {"look", {}, 1100, [](ProtocolGame& p) { p.sendLook(A, 0x0201, 2); }, bytes({140}) + PosA + bytes({1, 2, 2})},
        {"talk, say", {}, 1100, [](ProtocolGame& p) { p.sendTalk(MessageSay, 9, "Bob", "hi", A, North); }, bytes({150, 1}) + str("hi")},
        {"talk, private", {}, 1100, [](ProtocolGame& p) { p.sendTalk(MessageMode(5), 9, "Bob", "hi", A, North); },
         bytes({150, 5}) + str("Bob") + str("hi")},
        {"talk, mode 15 to a receiver", {}, 1100, [](ProtocolGame& p) { p.sendTalk(MessageMode(15), 9, "Bob", "hi", A, North); },
         bytes({150, 16}) + str("Bob") + str("hi")},
        {"talk, mode 48 without a wire byte", {}, 1100, [](ProtocolGame& p) { p.sendTalk(MessageMode(48), 9, "Bob", "hi", A, North); },
         bytes({150, 255}) + str("Bob") + str("hi")},
        {"talk, channel", {}, 1100, [](ProtocolGame& p) { p.sendTalk(MessageMode(7), 0x0201, "Bob", "hi", A, North); },
         bytes({150, 7, 1, 2}) + str("hi")},
        {"talk, mode 13 in a channel", {}, 1100, [](ProtocolGame& p) { p.sendTalk(MessageMode(13), 0x0201, "Bob", "hi", A, North); },
         bytes({150, 14, 1, 2}) + str("hi")},
        {"talk, mode above 51", {}, 1100, [](ProtocolGame& p) { p.sendTalk(MessageMode(60), 9, "Bob", "hi", A, North); },
         bytes({150, 255}) + str("hi")},
        {"talk with position, north-east speaks east", {90}, 1100,
         [](ProtocolGame& p) { p.sendTalk(MessageSay, 9, "Bob", "hi", A, NorthEast); }, bytes({150, 1}) + str("hi") + PosA + bytes({1})},
        {"fight modes", {}, 1100, [](ProtocolGame& p) { p.sendChangeFightModes(FightModes(1), ChaseModes(1), true, PVPModes(3)); },
         bytes({160, 1, 1, 1})},
        {"fight modes with pvp", {50}, 1100,
         [](ProtocolGame& p) { p.sendChangeFightModes(FightModes(2), ChaseModes(0), false, PVPModes(3)); }, bytes({160, 2, 0, 0, 3})},
        {"share experience at 900", {}, 900, [](ProtocolGame& p) { p.sendShareExperience(true); }, bytes({168, 1, 0})},
        {"share experience at 910", {}, 910, [](ProtocolGame& p) { p.sendShareExperience(true); }, bytes({168, 1})},
        {"refresh container", {}, 1100, [](ProtocolGame& p) { p.sendRefreshContainer(3); }, bytes({202, 3})},
        {"browse field", {58}, 1100, [](ProtocolGame& p) { p.sendBrowseField(A); }, bytes({203}) + PosA},
        {"outfit, no features", {}, 1100, [](ProtocolGame& p) { p.sendChangeOutfit(sampleOutfit()); }, bytes({211, 0x30, 1, 2, 3, 4})},
        {"outfit, every field", {89, 42, 44, 12, 104, 106, 113}, 1220, [](ProtocolGame& p) { p.sendChangeOutfit(sampleOutfit()); },
         bytes({211, 0, 0x30, 1, 1, 2, 3, 4, 3, 1, 2, 5, 0, 6, 0}) + str("glow") + bytes({7, 0, 8, 0})},
        {"outfit, feature 89 before 1220", {89}, 1219, [](ProtocolGame& p) { p.sendChangeOutfit(sampleOutfit()); },
         bytes({211, 0x30, 1, 2, 3, 4})},
        {"outfit extensions, shader only", {106}, 1100, [](ProtocolGame& p) { p.sendOutfitExtensionStatus(1, 2, 3, 4, 5, 6); },
         bytes({212, 4})},
        {"outfit extensions, all", {12, 104, 106, 113}, 1100, [](ProtocolGame& p) { p.sendOutfitExtensionStatus(1, 2, 3, 4, 5, 256 + 6); },
         bytes({212, 1, 2, 3, 4, 5, 6})},
        {"apply imbuement", {}, 1100, [](ProtocolGame& p) { p.sendApplyImbuement(2, 0x04030201, true); }, bytes({213, 2, 1, 2, 3, 4, 1})},
        {"clear imbuement", {}, 1100, [](ProtocolGame& p) { p.sendClearImbuement(2); }, bytes({214, 2})},
        {"edit vip", {}, 1100, [](ProtocolGame& p) { p.sendEditVip(0x04030201, "pal", 7, true); },
         bytes({222, 1, 2, 3, 4}) + str("pal") + bytes({7, 0, 0, 0, 1})},
        {"bug report at 1000", {}, 1000, [](ProtocolGame& p) { p.sendBugReport("bug"); }, bytes({230}) + str("bug")},
        {"bug report at 1001", {}, 1001, [](ProtocolGame& p) { p.sendBugReport("bug"); }, bytes({230, 3}) + str("bug")},
        {"rule violation", {}, 1100, [](ProtocolGame& p) { p.sendRuleViolation("Bob", 4, 5, "c", "s", 0x0201, true); },
         str("Bob").insert(0, 1, char(231)) + bytes({4, 5}) + str("c") + str("s") + bytes({1, 2, 1})},
        {"prey action 2, u8 value", {}, 1100, [](ProtocolGame& p) { p.sendPreyAction(1, 2, 0x0203); }, bytes({235, 1, 2, 3})},
        {"prey action 5, u8 value", {}, 1100, [](ProtocolGame& p) { p.sendPreyAction(1, 5, 9); }, bytes({235, 1, 5, 9})},
        {"prey action 4, u16 value", {}, 1100, [](ProtocolGame& p) { p.sendPreyAction(1, 4, 0x0203); }, bytes({235, 1, 4, 3, 2})},
        {"prey action 3, no value", {}, 1100, [](ProtocolGame& p) { p.sendPreyAction(1, 3, 9); }, bytes({235, 1, 3})},
        {"item info", {}, 1100, [](ProtocolGame& p) { p.sendRequestItemInfo(0x0201, 3, 4); }, bytes({243, 3, 1, 2, 4})},
        {"modal dialog answer", {}, 1100, [](ProtocolGame& p) { p.sendAnswerModalDialog(0x04030201, 5, 6); },
         bytes({249, 1, 2, 3, 4, 5, 6})},
        {"store offer, kind 1 named", {}, 1100, [](ProtocolGame& p) { p.sendBuyStoreOffer(0x04030201, 1, "Ann"); },
         bytes({252, 1, 2, 3, 4, 1}) + str("Ann")},
        {"store offer, kind 0 unnamed", {}, 1100, [](ProtocolGame& p) { p.sendBuyStoreOffer(0x04030201, 0, "Ann"); },
         bytes({252, 1, 2, 3, 4, 0})},
        {"transaction history", {}, 1100, [](ProtocolGame& p) { p.sendOpenTransactionHistory(20); }, bytes({253, 20})},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a feature from one row would carry into the next: 108 from the u16 equip
        // row would widen the count in the u8 move row.
        writableFeatures().reset();
        for(const int feature : c.features)
            writableFeatures().set(feature, true);
        setSessionProtocolVersion(c.version);
        // A new protocol for each row, so its message is the only one stored and sits at index 0.
        const auto protocol = stdext::make_shared_object<KeepingProtocolGame>();
        c.send(*protocol);
        // Must stop the test on failure, since the next lines index the first element. The rows
        // after a failing one then do not run, whereas a wrong payload lets the loop go on.
        ASSERT_EQ(protocol->sent.size(), 1u);
        EXPECT_EQ(protocol->sent[0], c.payload);
        EXPECT_FALSE(protocol->raws[0]);
    }
}

// Talk knows only the four straight directions, so diagonals fall to east or west: north-east
// gives 1 here, while the walk senders write 2 for it.
TEST_F(SendersTest, TalkDirectionCodes)
{
    using namespace Qln;
    const std::pair<Direction, int> cases[] = {{North, 3},     {East, 1},      {South, 7},     {West, 5},
                                               {NorthEast, 1}, {SouthEast, 1}, {SouthWest, 5}, {NorthWest, 5},
                                               {InvalidDirection, 0}};
    // Feature 90 puts the direction at the end of the message. Without it the last byte would be
    // the text's own x.
    setUpGame({90}, 1100);
    for(const auto& [direction, code] : cases) {
        const auto protocol = stdext::make_shared_object<KeepingProtocolGame>();
        protocol->sendTalk(MessageSay, 0, "", "x", A, direction);
        ASSERT_EQ(protocol->sent.size(), 1u);
        EXPECT_EQ(int(uint8_t(protocol->sent[0].back())), code) << "direction " << direction;
    }
}

// The one accepted message comes first, and the stored count must still be 1 after all the refused
// calls.
TEST_F(SendersTest, RefusalsSendNothing)
{
    LogCapture log;
    const auto protocol = stdext::make_shared_object<KeepingProtocolGame>();
    protocol->sendTalk(Qln::MessageSay, 0, "", std::string(255, 'a'), A, Qln::North);
    ASSERT_EQ(protocol->sent.size(), 1u);
    // Opcode and mode take two bytes, the text length two more, then 255 characters: 259 in total.
    // This is the longest text accepted.
    EXPECT_EQ(protocol->sent[0].size(), 2u + 2 + 255);

    protocol->sendTalk(Qln::MessageSay, 0, "", std::string(256, 'a'), A, Qln::North);
    // An empty text is dropped without a log line, which is why both counts below stay at 1, from
    // the text of 256 characters.
    protocol->sendTalk(Qln::MessageSay, 0, "", "", A, Qln::North);
    EXPECT_EQ(log.count("message too large"), 1);
    EXPECT_EQ(log.count("ProtocolGame::sendTalk"), 1);

    // The fixture has set no features, and this sender needs at least one of its extensions, so it
    // logs and writes nothing.
    protocol->sendOutfitExtensionStatus(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(log.count("ProtocolGame::sendOutfitExtensionStatus does not support the current protocol."), 1);
    // Needs feature 58, which is not set here. Only the missing message is checked, not the log.
    protocol->sendBrowseField(A);
    EXPECT_EQ(protocol->sent.size(), 1u);
}

// A string's length field has two bytes and ends at 65535, so 70000 characters cannot be written.
// The exception has to leave the sender before send() is reached, or a half-built message would be
// stored.
TEST_F(SendersTest, OverlongStringThrowsAndSendsNothing)
{
    const auto protocol = stdext::make_shared_object<KeepingProtocolGame>();
    EXPECT_THROW(protocol->sendBugReport(std::string(70000, 'a')), stdext::exception);
    EXPECT_TRUE(protocol->sent.empty());
}

} // namespace
