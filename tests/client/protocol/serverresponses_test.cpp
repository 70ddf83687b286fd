/*
 * Feeds hand-written server messages to the parser and compares the callbacks that come out, in
 * order and with their values, with lists of strings. The fixture plugs a RecordingResponses into
 * the base fixture's protocol and unplugs it before the base is torn down. Some results arrive
 * while the message is parsed, while the pull onto the view's centre arrives only when the
 * dispatcher is polled. The last test starts from an outgoing login instead of a message.
 */
#include "recordingresponses.h"
#include "worldreadertest.h"
#include "client/support/tempworkdir.h"
#include "framework/core/testclock.h"

#include <client/things/monster.h>

#include <framework/core/crypt.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using worldmessages::item;

// A world reader whose protocol reports to a recording double.
class ServerResponsesTest : public WorldReaderTest
{
protected:
    void SetUp() override
    {
        // The base creates the protocol, so it has to run before the responses can be set.
        WorldReaderTest::SetUp();
        protocol->setResponses(responses);
    }
    void TearDown() override
    {
        // The base's TearDown still polls the dispatcher; by then the protocol no longer reports
        // to the recorder.
        protocol->setResponses(ServerResponses::ignored());
        WorldReaderTest::TearDown();
    }

    // As a member of the derived class it is destroyed before the base's protocol, so the protocol
    // must have let go of it in TearDown.
    RecordingResponses responses;
};

// Runs a table of messages, each through a protocol of its own, and checks both the callbacks and
// that the message was read to its end.
TEST_F(ServerResponsesTest, EachResultGoesUpWithTheMessagesValues)
{
    struct Case
    {
        const char* name;
        // Switched on for this case alone; the rest are off.
        std::vector<int> features;
        std::function<void(ServerMessageWriter&)> message;
        std::vector<std::string> calls;
        // False leaves the protocol before the start of the game, so the first opcode 15 or the
        // first world message also reports processGameStart, and a later one does not.
        bool gameInitialized = true;
    };
    // Cases that leave out the last member get gameInitialized true. Some values change on the way
    // up: the token byte 0 is reported as true and 1 as false, and a coins message whose first
    // byte is 0 carries no balance and reports nothing.
    const std::vector<Case> cases = {
        {"login", {}, [](ServerMessageWriter& w) { w.opcode(10).u32(PlayerId).u16(75).u8(1).u8(0).u8(0); },
         {"processLogin|75|true"}},
        {"pending game", {feature::PendingGame}, [](ServerMessageWriter& w) { w.opcode(10); }, {"processPendingGame"}},
        {"the game starts once", {}, [](ServerMessageWriter& w) { w.opcode(15).opcode(15); },
         {"processEnterGame", "processGameStart", "processEnterGame"}, false},
        {"or with the first world message", {}, [](ServerMessageWriter& w) { w.opcode(179).u16(9).opcode(15); },
         {"processGameStart", "processCloseChannel|9", "processEnterGame"}, false},
        {"login texts", {},
         [](ServerMessageWriter& w) {
             // Four commands share one message, so a text read too short or too long would also
             // spoil those after it. Only opcode 22 has a byte after its text, the 5 that ends up
             // in the last call.
             w.opcode(17).string("1.2").opcode(20).string("bad").opcode(21).string("hint").opcode(22).string("wait").u8(5);
         },
         {"processUpdateNeeded|1.2", "processLoginError|bad", "processLoginAdvice|hint", "processLoginWait|wait|5"}},
        {"token", {}, [](ServerMessageWriter& w) { w.opcode(24).u8(0).opcode(24).u8(1); },
         {"processLoginToken|true", "processLoginToken|false"}},
        {"pings", {}, [](ServerMessageWriter& w) { w.opcode(29).opcode(30).opcode(64).u32(7); },
         {"processPingBack", "processPing", "processNewPing|7"}},
        {"classic pings swap", {feature::ClassicPing}, [](ServerMessageWriter& w) { w.opcode(29).opcode(30); },
         {"processPing", "processPingBack"}},
        {"coins", {}, [](ServerMessageWriter& w) { w.opcode(223).u8(1).u32(5).u32(6); }, {"setVeldaCoins|5|6"}},
        {"no balance", {}, [](ServerMessageWriter& w) { w.opcode(223).u8(0); }, {}},
        {"channel and hint", {}, [](ServerMessageWriter& w) { w.opcode(179).u16(9).opcode(220).u8(3); },
         {"processCloseChannel|9", "processTutorialHint|3"}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The features outlast a case, so without the reset ClassicPing would still swap the pings
        // of the cases after it.
        writableFeatures().reset();
        for(const int f : c.features)
            writableFeatures().set(f, true);
        // The start of the game is reported once per protocol, so one that has been through an
        // earlier case could not show it again.
        const auto fresh = stdext::make_shared_object<ProtocolGame>();
        ProtocolGameAccess::localPlayer(*fresh) = player;
        fresh->setResponses(responses);
        // Keeps processGameStart out of the calls of the cases that are not about it.
        if(c.gameInitialized)
            fresh->setGameInitialized();
        responses.calls.clear();
        ServerMessageWriter w;
        c.message(w);
        const InputMessagePtr msg = w.message();
        fresh->parseMessage(msg);
        // Catches a command that reports the right values but leaves some of its bytes unread.
        EXPECT_EQ(msg->getUnreadSize(), 0);
        EXPECT_EQ(responses.calls, c.calls);
    }
}

TEST_F(ServerResponsesTest, ContainersAreThoseTheResponsesHold)
{
    const auto bag = stdext::make_shared_object<Container>(4, 8, "bag", nullptr, false, true, false, 0, 0);
    responses.containers[4] = bag;
    // An item for a container the responses do not hold is read and dropped.
    protocol->setGameInitialized();
    ServerMessageWriter w;
    // Container 3 is not in the map and 4 is. The item for 3 must still be read in full, or the
    // command for 4 would start at the wrong byte.
    for(const int containerId : {3, 4}) {
        w.opcode(112).u8(static_cast<uint32_t>(containerId));
        item(w, itemRecord("stone"), true);
    }
    // Both closes are recorded, since the recorder writes its line before it gives up on an
    // unknown id; only 4 has a container to close.
    w.opcode(111).u8(4).opcode(111).u8(5);
    parseAll(w);
    // The map entry is gone by now, but the test's own pointer still holds the bag. The single
    // item is the one sent for 4.
    EXPECT_EQ(bag->getItemsCount(), 1);
    EXPECT_TRUE(bag->isClosed());
    EXPECT_EQ(responses.calls, (std::vector<std::string>{"processCloseContainer|4", "processCloseContainer|5"}));
}

TEST_F(ServerResponsesTest, AnAttacksCancelGoesUpWithItsSequence)
{
    const struct Case
    {
        // Switches the feature and also decides whether the message carries the number; the two
        // must agree for the bytes to line up.
        bool withSequence;
        uint32_t sequenceSent;
        // Without the feature the sequence goes up as 0, which the recorder cannot tell from a 0
        // that was sent.
        const char* call;
    } cases[] = {{false, 0, "processCancelAttack|0"}, {true, 7, "processCancelAttack|7"}, {true, 0, "processCancelAttack|0"}};
    for(const Case& c : cases) {
        writableFeatures().set(feature::AttackSequence, c.withSequence);
        responses.calls.clear();
        protocol->setGameInitialized();
        ServerMessageWriter w;
        w.opcode(163);
        if(c.withSequence)
            w.u32(c.sequenceSent);
        parseAll(w);
        EXPECT_EQ(responses.calls, std::vector<std::string>{c.call}) << c.sequenceSent;
    }
}

// Sends moves and one broken description to a single protocol and checks when the player's move is
// reported, and that moves of others or onto the same square are not.
TEST_F(ServerResponsesTest, APlayerMoveGoesUpAtTheEndOfEachCommandThatMovedThePlayer)
{
    TestClock clock;
    TempWorkDir workDir; // a message cut short is dumped
    const Position from(100, 100, 7);
    const Position to(101, 100, 7);
    for(const Position& square : {from, to})
        g_map.addThing(Item::create(id("grass")), square);
    const CreaturePtr rat = stdext::make_shared_object<Monster>();
    rat->setId(77);
    for(const CreaturePtr& creature : {CreaturePtr(player), rat}) {
        // The first call makes the creature known by its id, which the moves below use; the second
        // puts it on its tile.
        g_map.addCreature(creature);
        g_map.addThing(creature, from);
    }
    // 0xFFFF in place of a position says that the creature is named by its id and not by square
    // and stack position.
    const auto move = [](ServerMessageWriter& w, uint32_t creatureId, const Position& square) {
        w.opcode(109).u16(0xFFFF).u32(creatureId).position(square);
    };
    const struct Case
    {
        const char* name;
        std::function<void(ServerMessageWriter&)> message;
        // In the first case the ping between the two moves fixes the moment: the first move must
        // be reported before it, not at the end of the message.
        std::vector<std::string> calls;
    } cases[] = {
        {"each move as its command ends", [&](ServerMessageWriter& w) { move(w, PlayerId, to); w.opcode(30); move(w, PlayerId, from); },
         {"processPlayerMove|Ann|101,100,7", "processPing", "processPlayerMove|Ann|100,100,7"}},
        {"back onto its own square", [&](ServerMessageWriter& w) { move(w, PlayerId, from); }, {}},
        {"another creature", [&](ServerMessageWriter& w) { move(w, 77, to); }, {}},
        // Last: the first description places the player off the map's tiles.
        {"a command cut short after it placed the player", [](ServerMessageWriter& w) { w.opcode(100).position(Position(110, 100, 7)); },
         {"processPlayerMove|Ann|110,100,7"}},
    };
    protocol->setGameInitialized();
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back on its square by the map: no command moves it there.
        g_map.removeThing(player);
        g_map.addThing(player, from);
        responses.calls.clear();
        ServerMessageWriter w;
        c.message(w);
        // Not parseAll, because the last case's message breaks off inside its description.
        protocol->parseMessage(w.message());
        EXPECT_EQ(responses.calls, c.calls);
    }
    // The steps end, and with them the timers that hold the creatures.
    clock.advanceMillis(5000);
    g_dispatcher.poll();
    clock.advanceMillis(100);
    g_dispatcher.poll();
    EXPECT_FALSE(player->isWalking());
    EXPECT_FALSE(rat->isWalking());
}

TEST_F(ServerResponsesTest, APlayerTheViewPullsOntoItsCentreGoesUpOnceItStandsThere)
{
    // The base fixture gives the player only to the protocol; the pull onto the centre needs it in
    // the session.
    g_session.localPlayer = player;
    protocol->setGameInitialized();
    // With the map known, opcode 100 counts as a teleport and leaves the player where it is.
    protocol->setMapKnown();
    g_map.setCentralPosition(Position(100, 100, 7));
    g_map.addThing(player, Position(100, 100, 7));
    // A teleport whose description leaves the player out.
    ServerMessageWriter w;
    w.opcode(100).position(Position(120, 130, 7));
    // One tile each way gives 3 by 3 tiles on 8 floors, 72 in all, so a skip of 255 empties the
    // whole description.
    worldmessages::skip(w, 255);
    parseAll(w);
    EXPECT_TRUE(responses.calls.empty()) << "the command did not move the player";
    // Runs the posted pull, which moves the player and only then reports it.
    g_dispatcher.poll();
    EXPECT_EQ(responses.calls, std::vector<std::string>{"processPlayerMove|Ann|120,130,7"});
}

TEST_F(ServerResponsesTest, ARefusedLoginEndsTheSessionOnlyOfItsOwnProtocol)
{
    // No RSA key fits: the enciphered login is refused.
    writableFeatures().set(feature::RsaAndXtea, true);
    // The test rests on there being no key; with one loaded the login might not be refused.
    ASSERT_LE(g_crypt.rsaGetSize(), 0);
    for(const bool own : {false, true}) {
        SCOPED_TRACE(own);
        responses.sessionProtocol = own;
        responses.calls.clear();
        protocol->sendLoginPacket(0, 0);
        // Stops here on a wrong count, before the entries are indexed. A foreign protocol reports
        // the error alone; the session's own adds the disconnect.
        ASSERT_EQ(responses.calls.size(), own ? 2u : 1u);
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the reason after it open.
        EXPECT_EQ(responses.calls[0].rfind("processLoginError|login refused: ", 0), 0u) << responses.calls[0];
        if(own) {
            EXPECT_EQ(responses.calls[1], "processDisconnect|true");
        }
    }
}

} // namespace
