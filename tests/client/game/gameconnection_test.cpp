#include "client/game/gametest.h"
#include "client/game/gamesessiontest.h"
#include "client/support/gameeventlog.h"
#include "framework/core/testclock.h"

#include <framework/core/app/graphicalapplication.h>
#include <framework/core/eventdispatcher.h>
#include <framework/graphics/statgraph.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using A = GameStateAccess;
using Events = std::vector<std::string>;

std::string littleEndian(uint32_t value, int width)
{
    std::string bytes;
    for(int i = 0; i < width; ++i)
        bytes += char(value >> (8 * i) & 0xFF);
    return bytes;
}

std::string frame(const std::string& payload)
{
    return std::string{char(payload.size() & 0xFF), char(payload.size() >> 8)} + payload;
}

// g_game logged in to a loopback peer, under the test clock, its events recorded.
class GameConnection : public GameSessionTest
{
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        gameeventlog::install();
    }
    void TearDown() override
    {
        GameSessionTest::TearDown();
        gameeventlog::uninstall();
    }
    void startGame()
    {
        login();
        ASSERT_TRUE(connect());
        skipLoginPacket();
        // The first command above 50 starts the game; the fight modes go out first.
        serverSends("\x9a");
        ASSERT_TRUE(g_game.isOnline());
        ASSERT_EQ(peer.receive(6), frame(std::string("\xa0\x02\x00\x01", 4)));
    }
    void skipLoginPacket()
    {
        const std::string size = peer.receive(2);
        ASSERT_EQ(size.size(), 2u);
        peer.receive(uint8_t(size[0]) | uint8_t(size[1]) << 8);
    }
    // Moves the clock and runs what is due.
    void advance(int64_t millis)
    {
        clock.advanceMillis(millis);
        g_dispatcher.poll();
    }
    // What the client sent within a moment; "" when nothing.
    std::string sent(size_t size) { return peer.receive(size, 50ms); }
    void serverSends(const std::string& payload)
    {
        const uint32_t before = protocol().getReceivedMessages();
        peer.send(frame(payload));
        ASSERT_TRUE(pumpUntil([&] { return protocol().getReceivedMessages() > before; }));
    }
    static std::vector<std::string> eventsOf(const std::string& prefix) { return gameeventlog::eventsStartingWith(prefix); }
    static int latestLatency() { return frameStatGraphs[FrameStatLatency].getValues().back(); }

    TestClock clock;
};

TEST_F(GameConnection, ClassicPingKeepsOneInFlight)
{
    g_game.enableFeature(24);
    startGame();
    advance(999);
    EXPECT_EQ(sent(3), "");
    advance(1);
    EXPECT_EQ(sent(3), frame("\x1d"));
    // Unanswered: no second ping.
    g_game.ping();
    EXPECT_EQ(sent(3), "");

    clock.advanceMillis(40);
    A::attackPingId(g_game) = 1;
    serverSends("\x1e");
    EXPECT_EQ(g_game.getPing(), 40);
    EXPECT_EQ(latestLatency(), 40);
    EXPECT_EQ(A::attackPingId(g_game), 0u);
    EXPECT_EQ(eventsOf("onPingBack"), Events({"onPingBack|40"}));

    // The next one pingDelay after the answer.
    advance(999);
    EXPECT_EQ(sent(3), "");
    advance(1);
    EXPECT_EQ(sent(3), frame("\x1d"));
    serverSends("\x1e");

    // An answer without a ping in flight stops the loop until the reset.
    serverSends("\x1e");
    EXPECT_EQ(eventsOf("onPingBack").size(), 3u);
    for(int i = 0; i < 5; ++i)
        advance(1000);
    g_game.ping();
    EXPECT_EQ(sent(3), "");
}

TEST_F(GameConnection, NewPingNumbersEachPingAndMeasuresItsAnswer)
{
    g_game.enableFeature(25);
    g_game.enableFeature(24); // both loops: only the new ping measures
    startGame();
    advance(250);
    const std::string fps = littleEndian(uint32_t(g_app.getFps()), 2);
    EXPECT_EQ(sent(11), frame("\x40" + littleEndian(2, 4) + "\xff\xff" + fps));
    advance(250);
    EXPECT_EQ(sent(11), frame("\x40" + littleEndian(3, 4) + "\xff\xff" + fps));

    clock.advanceMillis(30);
    serverSends("\x40" + littleEndian(2, 4));
    EXPECT_EQ(g_game.getPing(), 280);
    EXPECT_EQ(latestLatency(), 280);
    // Unknown numbers are ignored.
    serverSends("\x40" + littleEndian(99, 4));
    EXPECT_EQ(eventsOf("onPingBack"), Events({"onPingBack|280"}));

    // The classic ping's answer keeps its loop going and measures nothing.
    advance(220);
    EXPECT_EQ(sent(11), frame("\x40" + littleEndian(4, 4) + littleEndian(280, 2) + fps));
    advance(250); // the next new ping and the first classic one are due together
    const std::string both = sent(3 + 11);
    const std::string newPing = frame("\x40" + littleEndian(5, 4) + littleEndian(280, 2) + fps);
    EXPECT_TRUE(both == newPing + frame("\x1d") || both == frame("\x1d") + newPing) << testing::PrintToString(both);
    clock.advanceMillis(5);
    serverSends("\x1e");
    EXPECT_EQ(g_game.getPing(), 280);
    EXPECT_EQ(eventsOf("onPingBack").size(), 1u);
}

TEST_F(GameConnection, WatchdogReportsSilenceAndRecovery)
{
    startGame();
    for(int i = 0; i < 4; ++i)
        advance(1000);
    EXPECT_TRUE(eventsOf("onConnectionFailing").empty());
    advance(1000);
    EXPECT_EQ(eventsOf("onConnectionFailing"), Events({"onConnectionFailing|true"}));
    advance(1000);
    EXPECT_EQ(eventsOf("onConnectionFailing").size(), 1u);
    serverSends("\x9a"); // a command without body (154)
    advance(1000);
    EXPECT_EQ(eventsOf("onConnectionFailing"), Events({"onConnectionFailing|true", "onConnectionFailing|false"}));

    // A game end while warned: onGameEnd first, then the recovery.
    for(int i = 0; i < 5; ++i)
        advance(1000);
    gameeventlog::clear();
    g_game.processGameEnd();
    EXPECT_EQ(gameeventlog::events(), Events({"onGameEnd", "onConnectionFailing|false"}));
    EXPECT_TRUE(g_game.getCharacterName().empty());
    EXPECT_TRUE(g_game.getWorldName().empty());
}

TEST_F(GameConnection, SecondGameStartLeavesOneWatchdog)
{
    g_game.enableFeature(24);
    g_game.enableFeature(25);
    startGame();
    const ScheduledEventPtr first[] = {A::checkConnectionEvent(g_game), A::pingEvent(g_game), A::newPingEvent(g_game)};
    g_game.processGameStart();
    for(const ScheduledEventPtr& event : first)
        EXPECT_TRUE(event->isCanceled());
    // After the session ends nothing of it runs on.
    g_game.processGameEnd();
    gameeventlog::clear();
    for(int i = 0; i < 10; ++i)
        advance(1000);
    EXPECT_TRUE(gameeventlog::events().empty()) << testing::PrintToString(gameeventlog::events());
}

// A script that cancels the login inside onLogout drops the protocol while the logout runs.
class GameConnectionScriptLogout : public GameConnection
{
protected:
    void logOutWith(void (Game::*logout)())
    {
        static const bool bound = (luaInterface.bindGlobalFunction("testCancelLogin", [] { g_game.cancelLogin(); }), true);
        (void)bound;
        startGame();
        runLuaChunk("local inside = false "
                    "g_game.onLogout = function() if inside then return end inside = true testCancelLogin() inside = false end");
        (g_game.*logout)();
        EXPECT_FALSE(g_game.getProtocolGame());
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_EQ(eventsOf("onGameEnd").size(), 1u);
        // One logout message, the script's.
        EXPECT_EQ(peer.receive(3), frame("\x14"));
        EXPECT_EQ(sent(1), "");
    }
};

TEST_F(GameConnectionScriptLogout, ForceLogout) { logOutWith(&Game::forceLogout); }
TEST_F(GameConnectionScriptLogout, SafeLogout) { logOutWith(&Game::safeLogout); }

// A script that drops the ending session inside onGameEnd and logs in again keeps the new session's protocol.
TEST_F(GameConnectionScriptLogout, ASessionStartedInsideOnGameEndKeepsItsProtocol)
{
    startGame();
    const ProtocolGamePtr first = g_game.getProtocolGame();
    LoopbackPeer next;
    static const bool bound = (luaInterface.bindGlobalFunction("testLoginAgain", [](int port) {
        g_game.cancelLogin();
        g_game.loginWorld("acc", "pw", "World", "127.0.0.1", port, "Ann", "", "", "");
    }), true);
    (void)bound;
    runLuaChunk("g_game.onGameEnd = function() g_game.onGameEnd = nil testLoginAgain(" + std::to_string(next.port()) + ") end");
    g_game.forceLogout();
    const ProtocolGamePtr second = g_game.getProtocolGame();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(g_game.isLogging());
    EXPECT_TRUE(next.accept());
    EXPECT_EQ(peer.receive(3), frame("\x14"));
    g_game.cancelLogin();
    EXPECT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); }));
}

TEST_F(GameConnection, ConnectionErrorBeforeTheStartDropsTheProtocol)
{
    login();
    ASSERT_TRUE(connect());
    peer.closeClient();
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); }));
    const Events errors = eventsOf("onConnectionError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(eventsOf("onGameEnd").empty());
    EXPECT_FALSE(g_game.isLogging());
}

TEST_F(GameConnection, ConnectionErrorWhileOnlineEndsTheGame)
{
    startGame();
    peer.closeClient();
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); }));
    EXPECT_EQ(eventsOf("onConnectionError").size(), 1u);
    EXPECT_EQ(eventsOf("onGameEnd").size(), 1u);
    EXPECT_FALSE(g_game.isOnline());
}

} // namespace
