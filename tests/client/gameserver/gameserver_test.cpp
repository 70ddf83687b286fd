/*
 * Takes the global client through whole sessions with a scripted server, from the login packet to
 * the logout. start gives both sides the same version and features and logs in; the scenario name
 * picks what the server does. The server's record then shows what the client sent, and
 * gameeventlog what the client raised. The client moves on only while a test pumps, and a test
 * that opens several sessions must clear the event log and the features between them.
 */
#include "gameserverfixture.h"

#include "client/support/gameeventlog.h"
#include "framework/core/testclock.h"
#include "framework/net/nettest.h"
#include "support/luarun.h"

#include <client/game/game.h>
#include <client/lua/clientluafunctions.h>
#include <client/protocol/loginpacket.h>

#include <framework/core/app/graphicalapplication.h>
#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// The tests share the global g_game, so the fixture brings it to a known state before each test
// and ends its session afterwards.
class GameServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A static local is set only once, so the Lua functions are registered by the first test
        // and not again by later ones.
        static const bool registered = (registerClientLuaFunctions(), true);
        (void)registered;
        GameServer::useTestKey();
        // The session must end first, since versions cannot be changed while online. Features
        // survive terminate and need their own reset. The log is installed last, so events from
        // this clean-up stay out of it.
        g_game.terminate();
        g_game.resetFeatures();
        gameeventlog::install();
    }
    void TearDown() override
    {
        g_game.terminate();
        // Lets work that is still queued run while the log is in place.
        pumpFor(5ms);
        gameeventlog::uninstall();
    }

    // Starts the server and logs in to it with these features.
    std::unique_ptr<GameServer> start(int protocolVersion, const std::vector<int>& features, const std::string& scenario,
                                      const std::string& account = "123")
    {
        // Comes before the login, which is refused without a protocol version.
        g_game.setProtocolVersion(protocolVersion);
        for(const int feature : features)
            g_game.enableFeature(feature);
        // Must exist before the login, which needs its port. The caller has to keep the returned
        // server for as long as the session should last.
        auto server = std::make_unique<GameServer>(protocolVersion, features, scenario);
        g_game.loginWorld(account, "pw", "World", "127.0.0.1", server->port(), "Ann", "otp", "", "");
        return server;
    }
    // Looks through the whole log, so an event from an earlier session would satisfy it at once
    // unless the log was cleared.
    static bool waitEvent(const std::string& prefix, std::chrono::milliseconds limit = 10s)
    {
        return pumpUntil(
            [&] {
                // Refreshed in each round, so that work that depends on the clock can fall due
                // while waiting.
                g_clock.update();
                return !gameeventlog::eventsStartingWith(prefix).empty();
            },
            limit);
    }
    // Taken from the running application, so the expected login text follows its version.
    static std::string version() { return std::to_string(loginpacket::clientVersionNumber(g_app.getVersion())); }
    static std::string os() { return std::to_string(g_game.getOs()); }
    static std::vector<std::string> eventsOf(const std::string& prefix) { return gameeventlog::eventsStartingWith(prefix); }
};

// Each case changes how the login is packed, while the server must read the same fields from it.
// The log in by account number or by name, the token and the challenge depend on the features.
TEST_F(GameServerTest, LoginFieldsReachTheServerInEachFraming)
{
    struct Case
    {
        const char* name;
        int protocolVersion;
        std::vector<int> features;
        std::string account;
        std::string expected;
    };
    // start always passes the token "otp", yet only the second case expects it to be sent. %os and
    // %v stand for values known only at run time.
    const Case cases[] = {
        {"old, in clear", 860, {}, "123", "login os=%os protocol=860 accountNumber=123 character=Ann password=pw client=QLNqx version=%v"},
        {"challenge, RSA and XTEA, checksum, compression, big packets, pre-login line",
         1100,
         {1, 2, 3, 63, 67, 82, 110, 111},
         "acc",
         "login os=%os protocol=1100 account=acc character=Ann password=pw token=otp challenge=1600000001:66 client=QLNqx version=%v xtea=on"},
        {"sequence numbers and XTEA", 1100, {2, 63, 88}, "acc",
         "login os=%os protocol=1100 account=acc character=Ann password=pw client=QLNqx version=%v xtea=on"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs a fresh session; without the clearing, onGameStart from the previous
        // round would end the wait too early.
        g_game.terminate();
        g_game.resetFeatures();
        gameeventlog::clear();
        const auto server = start(c.protocolVersion, c.features, "game", c.account);
        std::string expected = c.expected;
        // Each placeholder must be present in the text: replace throws when find has found
        // nothing.
        expected.replace(expected.find("%os"), 3, os());
        expected.replace(expected.find("%v"), 2, version());
        EXPECT_EQ(server->waitForRecord("login"), expected);
        // The answers arrive deciphered and inflated: the game starts.
        ASSERT_TRUE(waitEvent("onGameStart"));
        EXPECT_EQ(eventsOf("onLogin"), std::vector<std::string>({"onLogin"}));
        EXPECT_EQ(g_game.getServerBeat(), 50);
        // The fight modes, enciphered in both framings.
        EXPECT_EQ(server->waitForRecord("a0"), "a0 020001");
        if(std::find(c.features.begin(), c.features.end(), 82) != c.features.end()) {
            // The world name has to be the very first thing sent, ahead of the login packet.
            EXPECT_EQ(server->record().front(), "prelogin World");
        }
        // Kept in one variable so that begin and end belong to the same list.
        const auto record = server->record();
        EXPECT_TRUE(std::none_of(record.begin(), record.end(), [](const std::string& line) { return line.starts_with("error"); }))
            << testing::PrintToString(record);
    }
}

TEST_F(GameServerTest, LoginPhaseMessagesReachTheirEvents)
{
    struct Case
    {
        const char* scenario;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"login_error", {"onLoginError|Wrong password."}},
        {"login_advice", {"onLoginAdvice|Mind the stairs."}},
        {"login_wait", {"onLoginWait|Too many players online.|7"}},
        {"update_needed", {"onUpdateNeeded|13.40"}},
        {"login_token", {"onLoginToken|true", "onLoginToken|false"}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        g_game.terminate();
        g_game.resetFeatures();
        gameeventlog::clear();
        const auto server = start(1100, {}, c.scenario);
        // The event name is the part before the first bar, so "onLoginWait|Too many players
        // online.|7" gives "onLoginWait".
        const std::string prefix = c.expected.back().substr(0, c.expected.back().find('|'));
        // The token scenario raises two events and the others one. Waiting for the full number
        // keeps the comparison from running after the first.
        ASSERT_TRUE(pumpUntil([&] { return eventsOf(prefix).size() == (c.expected.size() == 2 ? 2u : 1u); }));
        std::vector<std::string> got = eventsOf(c.expected.front().substr(0, c.expected.front().find('|')));
        EXPECT_EQ(got, c.expected);
        // The connection stays open while the scripts decide.
        EXPECT_TRUE(g_game.isLogging());
        EXPECT_FALSE(g_game.isOnline());
    }
}

TEST_F(GameServerTest, PendingGameIsAnsweredAndTheGameStarts)
{
    const auto server = start(1100, {35}, "game");
    ASSERT_TRUE(waitEvent("onGameStart"));
    EXPECT_EQ(server->waitForRecord("0f"), "0f");
    EXPECT_EQ(server->waitForRecord("a0"), "a0 020001");
    std::vector<std::string> order;
    // Other events may come in between; only the order of these three matters.
    for(const std::string& event : gameeventlog::events())
        if(event == "onPendingGame" || event == "onEnterGame" || event == "onGameStart")
            order.push_back(event);
    EXPECT_EQ(order, std::vector<std::string>({"onPendingGame", "onEnterGame", "onGameStart"}));
    EXPECT_TRUE(g_game.isOnline());
}

TEST_F(GameServerTest, BothPingLoopsAreAnswered)
{
    const auto server = start(1100, {24, 25}, "pings");
    ASSERT_TRUE(waitEvent("onGameStart"));
    // The server's own ping is answered with 30.
    EXPECT_EQ(server->waitForRecord("1e"), "1e");
    // The first new ping carries number 2... or a later one in this process; its ping is not yet measured.
    const std::string newPing = server->waitForRecord("40");
    // Must stop here on an empty record, because substr(11) would throw on it.
    ASSERT_FALSE(newPing.empty()) << testing::PrintToString(server->record());
    // After "40 " come eight hex digits, positions 3 to 10, and then the two bytes of the ping.
    // ffff is -1, the value for a ping not yet measured.
    EXPECT_EQ(newPing.substr(11, 4), "ffff") << newPing;
    EXPECT_EQ(server->waitForRecord("1d", 3s), "1d");
    ASSERT_TRUE(waitEvent("onPingBack"));
    // The value starts at -1, so zero or more shows that a reply was timed.
    EXPECT_GE(g_game.getPing(), 0);
}

TEST_F(GameServerTest, SilentServerTripsTheWatchdog)
{
    // The test clock supplies the silence, so the test need not wait for real seconds.
    TestClock clock;
    const auto server = start(1100, {}, "silent");
    ASSERT_TRUE(waitEvent("onGameStart"));
    // Time moves in steps with a pump after each, so that repeated checks get their turn. The
    // warning must come once, although the silence goes on.
    for(int second = 0; second < 6; ++second) {
        clock.advanceMillis(1000);
        pumpFor(2ms);
    }
    EXPECT_EQ(eventsOf("onConnectionFailing"), std::vector<std::string>({"onConnectionFailing|true"}));
}

// A connection closed by the server counts as an error and also ends the game, leaving no protocol
// behind.
TEST_F(GameServerTest, ServerClosingEndsTheGame)
{
    const auto server = start(1100, {}, "close");
    ASSERT_TRUE(waitEvent("onGameStart"));
    ASSERT_TRUE(waitEvent("onGameEnd"));
    EXPECT_EQ(eventsOf("onConnectionError").size(), 1u);
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_FALSE(g_game.isOnline());
}

// Opcode 20 appears as "14" in the record, which is hexadecimal. The three ways differ in when the
// session ends and which events come with it.
TEST_F(GameServerTest, LogoutsSendOpcode20AndEndTheSession)
{
    {
        SCOPED_TRACE("cancelLogin while logging in");
        const auto server = start(1100, {}, "login_only");
        // Waits until the login has arrived, so the cancel falls between login and game start.
        ASSERT_FALSE(server->waitForRecord("login").empty());
        g_game.cancelLogin();
        EXPECT_EQ(server->waitForRecord("14"), "14");
        EXPECT_FALSE(g_game.getProtocolGame());
        EXPECT_EQ(eventsOf("onLogout").size(), 1u);
        // The game had never started, so there is a logout but no game end.
        EXPECT_TRUE(eventsOf("onGameEnd").empty());
    }
    {
        SCOPED_TRACE("forceLogout");
        gameeventlog::clear();
        g_game.resetFeatures();
        const auto server = start(1100, {}, "game");
        ASSERT_TRUE(waitEvent("onGameStart"));
        g_game.forceLogout();
        EXPECT_EQ(server->waitForRecord("14"), "14");
        // forceLogout ends the session on the client's side without waiting for an answer, so no
        // pumping is needed before these checks.
        EXPECT_FALSE(g_game.getProtocolGame());
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_EQ(eventsOf("onLogout").size(), 1u);
        EXPECT_EQ(eventsOf("onGameEnd").size(), 1u);
    }
    {
        SCOPED_TRACE("safeLogout: the server ends it");
        gameeventlog::clear();
        g_game.resetFeatures();
        const auto server = start(1100, {}, "logout");
        ASSERT_TRUE(waitEvent("onGameStart"));
        g_game.safeLogout();
        EXPECT_EQ(eventsOf("onLogout").size(), 1u);
        // safeLogout only asks: the client stays online until the server closes the connection,
        // which then brings both onGameEnd and onConnectionError.
        EXPECT_TRUE(g_game.isOnline());
        EXPECT_EQ(server->waitForRecord("14"), "14");
        ASSERT_TRUE(waitEvent("onGameEnd"));
        EXPECT_EQ(eventsOf("onConnectionError").size(), 1u);
        EXPECT_FALSE(g_game.getProtocolGame());
    }
}

} // namespace
