/*
 * Logs g_game in against a loopback peer and checks the protocol object that results: the host and
 * strings it takes, the bytes it sends, the messages it counts and the script fields it calls. A
 * login comes first and the connection second, because the protocol takes over the game's local
 * player on connecting. Tests that run through a table of hosts or sizes open a new peer per round
 * and end the round with terminate and a short pump, so that the next one starts without a
 * session. Position encoding needs no session and uses a bare protocol.
 */
#include "framework/core/testclock.h"
#include "gamesessiontest.h"
#include "client/protocol/protocolgameaccess.h"
#include "client/game/gametest.h"

#include <framework/core/stats.h>
#include <framework/stdext/math.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;

// Puts the lowest byte first: littleEndian(258, 2) gives 02 01 and littleEndian(10, 4) gives 0A 00
// 00 00. A width below 4 drops the high bytes without notice; it must not exceed 4, since shifting
// a uint32_t by 32 bits or more is undefined.
std::string littleEndian(uint32_t value, int width)
{
    std::string bytes;
    for(int i = 0; i < width; ++i)
        bytes += char(value >> (8 * i) & 0xFF);
    return bytes;
}

class ProtocolGameTest : public GameSessionTest
{
};

TEST_F(ProtocolGameTest, LoginConnectsToTheChosenHostAndKeepsTheLoginStrings)
{
    struct Case
    {
        int type;
        std::string url, worldHost;
        int portOffset;
    };
    // Type 0 connects to the world's host, types 1 and 2 to the host in the url, where type 1
    // stops at the first question mark. The host that must be ignored ends in .invalid, a reserved
    // name that does not resolve, so a wrong choice never reaches the peer.
    const Case cases[] = {
        {0, "", "127.0.0.1", 0},
        {1, "127.0.0.1?token=abc?more", "unused.invalid", 0},
        {2, "127.0.0.1", "unused.invalid", 0},
        // The port is cut to 16 bits.
        {0, "", "127.0.0.1", 65536},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.worldHost);
        LoopbackPeer casePeer;
        g_game.setLoginConnectionType(c.type, c.url);
        // With the offset of 65536, a peer listening on port 40000 is asked for as 105536, whose
        // low 16 bits are 40000 again.
        g_game.loginWorld("acc", "pw", "World", c.worldHost, casePeer.port() + c.portOffset, "Ann", "token", "key", "");
        EXPECT_TRUE(casePeer.accept());
        EXPECT_TRUE(pumpUntil([] { return g_game.getProtocolGame()->isConnected(); }));
        EXPECT_TRUE(g_game.isLogging());
        const ProtocolGame& p = *g_game.getProtocolGame();
        // Joined in one comparison, so that a lost string or two swapped ones show up.
        EXPECT_EQ(p.getAccount() + ProtocolGameAccess::password(p) + p.getCharacterName() + ProtocolGameAccess::authenticatorToken(p) +
                      ProtocolGameAccess::sessionKey(p) + p.getWorldName(),
                  "accpwAnntokenkeyWorld");
        EXPECT_EQ(g_game.getCharacterName(), "Ann");
        EXPECT_EQ(g_game.getWorldName(), "World");
        g_game.terminate();
        pumpFor(5ms);
    }
}

TEST_F(ProtocolGameTest, RecordFileRecordsTheSession)
{
    const std::filesystem::path file = std::filesystem::path("records") / "protocolgame_test.rec";
    // A record left by an earlier run could satisfy the searches below.
    std::filesystem::remove(file);
    login("127.0.0.1", -1, "protocolgame_test.rec");
    ASSERT_TRUE(connect());
    // A two-byte size of 3, low byte first, then the three bytes of body. The length 5 is given
    // because the zero byte would otherwise end the string.
    peer.send(std::string("\x03\x00\x0A\x0B\x0C", 5));
    ASSERT_TRUE(pumpUntil([this] { return protocol().getReceivedMessages() == 1; }));
    const std::string record = endSessionAndReadRecord(file);
    EXPECT_NE(record.find("< "), std::string::npos) << record;
    EXPECT_NE(record.find("0a0b0c"), std::string::npos) << record;
    std::filesystem::remove(file);
}

TEST_F(ProtocolGameTest, ConnectRaisesTheObjectsOnConnect)
{
    g_stats.clear(StatsLua);
    login();
    exposeProtocol();
    // Exactly 1 means one call with the right self: a second call would make it 2, and a call with
    // another object adds 100.
    runLuaChunk("connected = 0 function protocol.onConnect(self) connected = connected + (self == protocol and 1 or 100) end");
    ASSERT_TRUE(connect());
    EXPECT_EQ(runLuaChunk("return connected"), "1");
    EXPECT_NE(g_stats.get(StatsLua, 100, false).find("ProtocolGame:onConnect"), std::string::npos);
    runLuaChunk("connected = nil");
}

TEST_F(ProtocolGameTest, LoginCreatesTheLocalPlayerThatTheProtocolTakesOnConnect)
{
    login();
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->getName(), "Ann");
    EXPECT_FALSE(protocol().getLocalPlayer());
    ASSERT_TRUE(connect());
    EXPECT_EQ(protocol().getLocalPlayer(), player);

    // Online and connected: the player's health percent decides.
    GameStateAccess::online(g_game) = true;
    EXPECT_TRUE(g_game.canPerformGameAction());
    // Zero health alone bars game actions; the session is still online and connected here.
    player->setHealthPercent(0);
    EXPECT_FALSE(g_game.canPerformGameAction());
    GameStateAccess::online(g_game) = false;

    g_game.resetGameStates();
    EXPECT_FALSE(g_game.getLocalPlayer());
}

TEST_F(ProtocolGameTest, BigPacketsAndChecksumFrameTheNextMessage)
{
    g_game.enableFeature(110);
    g_game.enableFeature(1);
    g_game.enableFeature(3); // the login packet waits for a challenge
    login();
    ASSERT_TRUE(connect());
    {
        LogCapture log;
        protocol().sendExtendedOpcode(7, "hi");
        EXPECT_EQ(log.count("Unable to send extended opcode 7, extended opcodes are not enabled on this server."), 1);
    }
    protocol().enableExtendedOpcodes();
    protocol().sendExtendedOpcode(7, "hi");
    // Opcode 50, the extended opcode 7, the text's length in two bytes and the text: six bytes.
    const std::string payload("\x32\x07\x02\x00hi", 6);
    // The size covers the four checksum bytes and the six of payload, hence 10, but not its own
    // four. The checksum covers the payload alone.
    const std::string expected = littleEndian(10, 4) + littleEndian(stdext::adler32(payload.data(), payload.size()), 4) + payload;
    // A frame from the refused send above would arrive before this one and break the comparison.
    EXPECT_EQ(peer.receive(expected.size()), expected);
}

TEST_F(ProtocolGameTest, FirstMessageSizeCheck)
{
    struct Case
    {
        const char* name;
        bool check, bigPackets;
        // Added to the body's true length to form the size written inside the first message.
        int delta;
        bool readsOn;
    };
    const Case cases[] = {
        {"exact, 4 bytes", true, true, 0, true},
        {"one more", true, true, 1, false},
        {"one less", true, true, -1, false},
        {"exact, 2 bytes", true, false, 0, true},
        {"wrong, 2 bytes", true, false, 2, false},
        {"unchecked", false, true, 1, true},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer casePeer;
        g_game.resetFeatures();
        g_game.setFeature(61, c.check);
        g_game.setFeature(110, c.bigPackets);
        g_game.loginWorld("acc", "pw", "World", "127.0.0.1", casePeer.port(), "Ann", "", "", "");
        ASSERT_TRUE(casePeer.accept());
        ASSERT_TRUE(pumpUntil([] { return g_game.getProtocolGame()->isConnected(); }));

        const int width = c.bigPackets ? 4 : 2;
        const std::string body = "\x0A\x0B\x0C";
        // With two-byte fields a delta of 0 gives 03 00 0A 0B 0C and a delta of 2 gives 05 00 0A
        // 0B 0C.
        const std::string first = littleEndian(uint32_t(int(body.size()) + c.delta), width) + body;
        const std::string second = "\x0D";
        LogCapture log;
        // The outer sizes are right in every case, so only the inner one can be refused. The
        // second message goes out in the same send, ready to be read if reading goes on.
        casePeer.send(littleEndian(uint32_t(first.size()), width) + first + littleEndian(1, width) + second);
        const ProtocolGame& p = *g_game.getProtocolGame();
        // A message that must not arrive cannot be waited for, so the other branch just gives it
        // time.
        if(c.readsOn)
            EXPECT_TRUE(pumpUntil([&] { return p.getReceivedMessages() == 2; }));
        else
            pumpFor(100ms);
        EXPECT_EQ(p.getReceivedMessages(), c.readsOn ? 2u : 1u);
        // A refused message still counts. In bytes, reading on with four-byte fields gives 4 + 7 +
        // 4 + 1 = 16, and a refusal with two-byte fields gives 2 + 5 = 7.
        EXPECT_EQ(g_game.getRecivedPacketsCount(), c.readsOn ? 2 : 1);
        // Each message counts with its size field.
        EXPECT_EQ(g_game.getRecivedPacketsSize(), width + int(first.size()) + (c.readsOn ? width + 1 : 0));
        EXPECT_EQ(log.count("invalid message size"), c.readsOn ? 0 : 1);
        // Stopped reading, not closed.
        EXPECT_TRUE(p.isConnected());
        g_game.terminate();
        pumpFor(5ms);
    }
}

TEST(ProtocolGamePositions, LowBitsOfEachCoordinate)
{
    struct Case
    {
        Position position;
        std::string bytes;
    };
    // Two bytes each for x and y, low byte first, and one for z; higher bits are dropped without
    // an error. So 65537 is sent as 1, 259 as 3, and -1 as all ones.
    const Case cases[] = {
        {Position(100, 200, 7), std::string("\x64\x00\xC8\x00\x07", 5)},
        {Position(65536, 65535 + 2, 256 + 3), std::string("\x00\x00\x01\x00\x03", 5)},
        {Position(-1, 0, -1), std::string("\xFF\xFF\x00\x00\xFF", 5)},
    };
    const auto protocol = stdext::make_shared_object<ProtocolGame>();
    for(const Case& c : cases) {
        const auto message = stdext::make_shared_object<OutputMessage>();
        protocol->addPosition(message, c.position);
        EXPECT_EQ(message->getBuffer(), c.bytes) << c.position;
    }
}

TEST_F(ProtocolGameTest, LoginExtendedDataComesFromTheScriptField)
{
    login();
    EXPECT_EQ(protocol().getLoginExtendedData(), "");
    exposeProtocol();
    runLuaChunk("function protocol.getLoginExtendedData(self) return 'ignored', 'extended' end");
    // Both script results have to leave the Lua stack, or it would grow with each call.
    const int stack = luaInterface.stackSize();
    EXPECT_EQ(protocol().getLoginExtendedData(), "extended");
    EXPECT_EQ(luaInterface.stackSize(), stack);
    // A function that returns nothing counts as no data, just like a field that is not set.
    runLuaChunk("function protocol.getLoginExtendedData(self) end");
    EXPECT_EQ(protocol().getLoginExtendedData(), "");
}

TEST_F(ProtocolGameTest, ConnectionIsOkWhileDataCameWithinFiveSeconds)
{
    EXPECT_FALSE(g_game.isConnectionOk());
    TestClock clock;
    login();
    ASSERT_TRUE(connect());
    // The bound is exclusive: 4999 ms after connecting is still fine, 5000 ms is not.
    clock.advanceMillis(4999);
    EXPECT_TRUE(g_game.isConnectionOk());
    clock.advanceMillis(1);
    EXPECT_FALSE(g_game.isConnectionOk());
    // Data restarts the count.
    peer.send(std::string("\x01\x00\x0A", 3));
    ASSERT_TRUE(pumpUntil([this] { return protocol().getReceivedMessages() == 1; }));
    EXPECT_TRUE(g_game.isConnectionOk());
    clock.advanceMillis(5000);
    EXPECT_FALSE(g_game.isConnectionOk());
}

} // namespace
