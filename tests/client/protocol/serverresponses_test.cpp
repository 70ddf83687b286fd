#include "recordingresponses.h"
#include "worldreadertest.h"

#include <client/things/monster.h>

#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>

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
        WorldReaderTest::SetUp();
        protocol->setResponses(responses);
    }
    void TearDown() override
    {
        protocol->setResponses(ServerResponses::ignored());
        g_session.attackingCreature = nullptr;
        WorldReaderTest::TearDown();
    }

    // A creature on the map, in view.
    CreaturePtr placedMonster(uint32_t creatureId)
    {
        g_map.setCentralPosition(Position(100, 100, 7));
        const auto monster = stdext::make_shared_object<Monster>();
        monster->setId(creatureId);
        g_map.addThing(monster, Position(100, 100, 7));
        g_dispatcher.poll();
        return monster;
    }

    RecordingResponses responses;
};

TEST_F(ServerResponsesTest, EachResultGoesUpWithTheMessagesValues)
{
    struct Case
    {
        const char* name;
        std::vector<int> features;
        std::function<void(ServerMessageWriter&)> message;
        std::vector<std::string> calls;
        bool gameInitialized = true;
    };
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
        g_session.resetFeatures();
        for(const int f : c.features)
            g_session.setFeature(f, true);
        const auto fresh = stdext::make_shared_object<ProtocolGame>();
        ProtocolGameAccess::localPlayer(*fresh) = player;
        fresh->setResponses(responses);
        if(c.gameInitialized)
            fresh->setGameInitialized();
        responses.calls.clear();
        ServerMessageWriter w;
        c.message(w);
        const InputMessagePtr msg = w.message();
        fresh->parseMessage(msg);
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
    for(const int containerId : {3, 4}) {
        w.opcode(112).u8(static_cast<uint32_t>(containerId));
        item(w, itemRecord("stone"), true);
    }
    w.opcode(111).u8(4).opcode(111).u8(5);
    parseAll(w);
    EXPECT_EQ(bag->getItemsCount(), 1);
    EXPECT_TRUE(bag->isClosed());
    EXPECT_EQ(responses.calls, (std::vector<std::string>{"processCloseContainer|4", "processCloseContainer|5"}));
}

TEST_F(ServerResponsesTest, AttackCancelsOnlyForTheAttackInForce)
{
    struct Case
    {
        const char* name;
        bool withSequence;
        bool attacking;
        uint32_t pingId;
        uint32_t sequenceSent;
        bool cancels;
    };
    const Case cases[] = {
        {"the attack", false, true, 0, 0, true},
        {"nothing attacked", false, false, 0, 0, false},
        {"an attack waiting for its ping is newer", false, true, 3, 0, false},
        {"its sequence", true, true, 0, 7, true},
        {"sequence 0 stands for any", true, true, 0, 0, true},
        {"a stale sequence", true, true, 0, 6, false},
    };
    const CreaturePtr rat = placedMonster(0x40000001);
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_session.setFeature(feature::AttackSequence, c.withSequence);
        g_session.attackingCreature = c.attacking ? rat : nullptr;
        g_session.attackSeq = 7;
        g_session.attackPingId = c.pingId;
        responses.calls.clear();
        protocol->setGameInitialized();
        ServerMessageWriter w;
        w.opcode(163);
        if(c.withSequence)
            w.u32(c.sequenceSent);
        parseAll(w);
        EXPECT_EQ(responses.calls, c.cancels ? std::vector<std::string>{"cancelAttack"} : std::vector<std::string>{});
    }
}

TEST_F(ServerResponsesTest, ARefusedLoginEndsTheSessionOnlyOfItsOwnProtocol)
{
    // No RSA key fits: the enciphered login is refused.
    g_session.setFeature(feature::RsaAndXtea, true);
    ASSERT_LE(g_crypt.rsaGetSize(), 0);
    for(const bool own : {false, true}) {
        SCOPED_TRACE(own);
        responses.sessionProtocol = own;
        responses.calls.clear();
        protocol->sendLoginPacket(0, 0);
        ASSERT_EQ(responses.calls.size(), own ? 2u : 1u);
        EXPECT_EQ(responses.calls[0].rfind("processLoginError|login refused: ", 0), 0u) << responses.calls[0];
        if(own) {
            EXPECT_EQ(responses.calls[1], "processDisconnect|true");
        }
    }
}

} // namespace
