/*
 * Drives local Game objects, apart from the global g_game, through a reset, refused logins,
 * version changes, playback of a recording and changes of the attacked and followed creature.
 * GameStateAccess sets and reads the state that has no public way in, and Lua handlers on the
 * g_game table collect the events a game raises. GameSession and GamePlayback are two names for
 * the same fixture and serve only to group the tests. Several tests put a marker value into the
 * game first, so that an unwanted reset or a silent change shows up afterwards.
 */
#include "gametest.h"

#include <framework/core/eventdispatcher.h>
#include <framework/net/inputmessage.h>
#include <framework/stdext/exception.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using A = GameStateAccess;
using GameSession = GameTest;
using GamePlayback = GameTest;

// One member: made different from its initial value, then checked after the reset.
struct MemberRow
{
    // Printed when the check fails. "(kept)" marks a member that must hold its changed value
    // through the reset; the others must go back to their initial value.
    const char* name;
    // Rows that need the creature or the events capture them by reference, so those locals must
    // outlive the table.
    std::function<void(Game&)> change;
    // True when the member holds what the reset should leave: the initial value or, for a kept
    // row, the value that change has set.
    std::function<bool(Game&)> afterReset;
};

// All members are changed before a single reset, so the test also shows that resetting one group
// does not disturb another. The checks are EXPECTs, so one run names each row that fails.
TEST_F(GameSession, ResetRestoresTheResetColumnAndKeepsTheRest)
{
    Game game;
    // Each of the three event rows needs its own event, because it checks that this very event was
    // cancelled. The long delay keeps them from running during the test.
    const ScheduledEventPtr events[] = {
        g_dispatcher.scheduleEvent("test", [] {}, 100000),
        g_dispatcher.scheduleEvent("test", [] {}, 100000),
        g_dispatcher.scheduleEvent("test", [] {}, 100000),
    };
    // Both link rows share this creature, which is never put on the map. They compare the pointer
    // because isFollowing is false for such a creature even while the link is set, and would pass
    // without a reset.
    const CreaturePtr creature = stdext::make_shared_object<Creature>();
    // Each value is chosen to differ from the one after a reset: serverBeat 7 must become 50, ping
    // 33 must become -1, fightMode 1 must become 2, and safeFight is switched off because the
    // reset switches it on. A kept row such as pingDelay must still read 77.
    const MemberRow rows[] = {
        {"followingCreature", [&](Game& g) { g.setFollowingCreature(creature); }, [](Game& g) { return !g.getFollowingCreature(); }},
        {"attackingCreature", [&](Game& g) { g.setAttackingCreature(creature); }, [](Game& g) { return !g.getAttackingCreature(); }},
        {"camPlayer", [](Game& g) { A::camPlayer(g) = stdext::make_shared_object<PacketPlayer>("no such file"); },
         [](Game& g) { return !g.getCamPlayer(); }},
        {"protocolGame (kept)", [](Game& g) { A::protocolGame(g) = stdext::make_shared_object<ProtocolGame>(); },
         [](Game& g) { return bool(g.getProtocolGame()); }},
        {"login connection (kept)", [](Game& g) { g.setLoginConnectionType(3, "host?x"); },
         [](Game& g) { return A::loginConnectionType(g) == 3 && A::loginConnectionUrl(g) == "host?x"; }},
        {"vips", [](Game& g) { A::vips(g)[7] = VipRecord{"name", 1, "", 0, true}; }, [](Game& g) { return g.getVips().empty(); }},
        {"online", [](Game& g) { A::online(g) = true; }, [](Game& g) { return !g.isOnline(); }},
        {"dead", [](Game& g) { A::dead(g) = true; }, [](Game& g) { return !g.isDead(); }},
        {"serverBeat", [](Game& g) { A::serverBeat(g) = 7; }, [](Game& g) { return g.getServerBeat() == 50; }},
        {"ping", [](Game& g) { A::ping(g) = 33; }, [](Game& g) { return g.getPing() == -1; }},
        {"pingsSent", [](Game& g) { A::pingsSent(g) = 4; }, [](Game& g) { return A::pingsSent(g) == 0; }},
        {"pingsReceived", [](Game& g) { A::pingsReceived(g) = 4; }, [](Game& g) { return A::pingsReceived(g) == 0; }},
        {"attackPingId", [](Game& g) { A::attackPingId(g) = 4; }, [](Game& g) { return A::attackPingId(g) == 0; }},
        {"walk counter", [](Game& g) { A::walkCounter(g) = 4; }, [](Game& g) { return A::walkCounter(g) == 0; }},
        {"predictive-cancel counter", [](Game& g) { A::predictiveCancelCounter(g) = 4; },
         [](Game& g) { return A::predictiveCancelCounter(g) == 0; }},
        {"maxPreWalkingSteps (kept)", [](Game& g) { g.setMaxPreWalkingSteps(5); }, [](Game& g) { return g.getMaxPreWalkingSteps() == 5; }},
        {"newPings", [](Game& g) { A::newPings(g)[1] = Timer(); }, [](Game& g) { return A::newPings(g).empty(); }},
        {"attackSeq", [](Game& g) { A::attackSeq(g) = 9; }, [](Game& g) { return A::attackSeq(g) == 0; }},
        {"pingDelay (kept)", [](Game& g) { g.setPingDelay(77); }, [](Game& g) { return A::pingDelay(g) == 77; }},
        {"newPingDelay (kept)", [](Game& g) { A::newPingDelay(g) = 77; }, [](Game& g) { return A::newPingDelay(g) == 77; }},
        {"fightMode", [](Game& g) { A::fightMode(g) = 1; }, [](Game& g) { return g.getFightMode() == 2; }},
        {"chaseMode", [](Game& g) { A::chaseMode(g) = 1; }, [](Game& g) { return g.getChaseMode() == 0; }},
        {"pvpMode", [](Game& g) { A::pvpMode(g) = 3; }, [](Game& g) { return g.getPVPMode() == 0; }},
        {"lastWalkDir (kept)", [](Game& g) { A::lastWalkDir(g) = 3; }, [](Game& g) { return g.getLastWalkDir() == 3; }},
        {"unjustifiedPoints", [](Game& g) { A::unjustifiedPoints(g) = {1, 2, 3, 4, 5, 6, 7}; },
         [](Game& g) { return g.getUnjustifiedPoints() == UnjustifiedPoints{}; }},
        {"openPvpSituations (kept)", [](Game& g) { A::openPvpSituations(g) = 2; }, [](Game& g) { return g.getOpenPvpSituations() == 2; }},
        {"safeFight", [](Game& g) { A::safeFight(g) = false; }, [](Game& g) { return g.isSafeFight(); }},
        {"canReportBugs", [](Game& g) { A::canReportBugs(g) = true; }, [](Game& g) { return !g.canReportBugs(); }},
        {"gmActions", [](Game& g) { A::gmActions(g) = {1, 2}; }, [](Game& g) { return g.getGMActions().empty() && !g.isGM(); }},
        {"characterName (kept)", [](Game& g) { A::characterName(g) = "Ann"; }, [](Game& g) { return g.getCharacterName() == "Ann"; }},
        {"worldName (kept)", [](Game& g) { A::worldName(g) = "W"; }, [](Game& g) { return g.getWorldName() == "W"; }},
        {"features (kept)", [](Game& g) { g.enableFeature(130); }, [](Game& g) { return g.getFeature(130); }},
        {"pingEvent", [&](Game& g) { A::pingEvent(g) = events[0]; }, [&](Game& g) { return !A::pingEvent(g) && events[0]->isCanceled(); }},
        {"newPingEvent", [&](Game& g) { A::newPingEvent(g) = events[1]; },
         [&](Game& g) { return !A::newPingEvent(g) && events[1]->isCanceled(); }},
        {"checkConnectionEvent", [&](Game& g) { A::checkConnectionEvent(g) = events[2]; },
         [&](Game& g) { return !A::checkConnectionEvent(g) && events[2]->isCanceled(); }},
        {"connectionFailWarned (kept)", [](Game& g) { A::connectionFailWarned(g) = true; }, [](Game& g) { return A::connectionFailWarned(g); }},
        {"protocolVersion (kept)", [](Game& g) { g.setProtocolVersion(1100); }, [](Game& g) { return g.getProtocolVersion() == 1100; }},
        {"customProtocolVersion (kept)", [](Game& g) { g.setCustomProtocolVersion(1200); },
         [](Game& g) { return g.getCustomProtocolVersion() == 1200; }},
        {"clientVersion (kept)", [](Game& g) { g.setClientVersion(1101); }, [](Game& g) { return g.getClientVersion() == 1101; }},
        {"customOs (kept)", [](Game& g) { g.setCustomOs(2); }, [](Game& g) { return g.getOs() == 2; }},
        {"coins", [](Game& g) { g.setVeldaCoins(5, 6); }, [](Game& g) { return g.getVeldaCoins() == 0 && g.getTransferableVeldaCoins() == 0; }},
        {"showRealDirection (kept)", [](Game& g) { g.showRealDirection(true); }, [](Game& g) { return g.isShowingRealDirection(); }},
        {"ignoreServerDirection (kept)", [](Game& g) { g.ignoreServerDirection(false); }, [](Game& g) { return !g.isIgnoringServerDirection(); }},
        {"tileThingLuaCallback (kept)", [](Game& g) { g.enableTileThingLuaCallback(true); },
         [](Game& g) { return g.isTileThingLuaCallbackEnabled(); }},
    };
    // From the last member back, so that online comes after the versions (they refuse to change online).
    for(auto row = std::rbegin(rows); row != std::rend(rows); ++row)
        row->change(game);
    // For the scheduled events, emptying the member is not enough: the rows also ask the copy in
    // events whether it was cancelled, since an event that is merely dropped could still run
    // later.
    game.resetGameStates();
    for(const MemberRow& row : rows)
        EXPECT_TRUE(row.afterReset(game)) << row.name;

    // Shutdown: the reset, then the protocol and the login address go.
    game.terminate();
    // The rows above showed that a reset leaves the protocol and the connection (3, "host?x") in
    // place, so these three checks cover what terminate does beyond it.
    EXPECT_FALSE(game.getProtocolGame());
    EXPECT_EQ(A::loginConnectionType(game), 0);
    EXPECT_EQ(A::loginConnectionUrl(game), "");
    // Features outlive even the shutdown. Code that reuses a Game for another session has to clear
    // them itself with resetFeatures.
    EXPECT_TRUE(game.getFeature(130));
}

// Walks through the conditions in turn: no version, an unreadable recording, a protocol already
// there, and online without a protocol. After each refusal the session must be as it was before
// the call.
TEST_F(GameSession, RefusalsChangeNothing)
{
    Game game;
    // Passes only when the call throws stdext::exception with exactly this text. A call that
    // simply returns is reported as a failure, as the try block would otherwise end quietly.
    auto expectRefusal = [](const std::function<void()>& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "no refusal: " << message;
        } catch(const stdext::exception& e) {
            EXPECT_EQ(e.what(), message);
        }
    };
    // No server is started for this login, because it is used only where a refusal is expected.
    auto login = [&game] { game.loginWorld("acc", "pw", "World", "127.0.0.1", 7172, "Ann", "", "", ""); };
    // The marker for the whole test: a reset would turn 12 into -1, so finding 12 later proves
    // that the refusal came before any reset.
    A::ping(game) = 12;

    // Login and playback both need a protocol version, and a new Game has none.
    expectRefusal(login, "Must set a valid game protocol version before logging.");
    expectRefusal([&] { game.playRecord("x.rec"); }, "Must set a valid game protocol version before logging.");
    EXPECT_FALSE(game.getProtocolGame());

    // With a version set, playRecord gets past the first check and reaches the file.
    game.setProtocolVersion(1100);
    const std::filesystem::path records = "records";
    std::filesystem::create_directories(records);
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before playRecord reads it.
    std::ofstream(records / "broken.rec") << "< 10 abc\n";
    // A file that exists but cannot be read as a recording is refused, whereas a missing file
    // plays as an empty one.
    expectRefusal([&] { game.playRecord("broken.rec"); }, "Invalid record file.");
    std::filesystem::remove(records / "broken.rec");
    EXPECT_FALSE(game.getProtocolGame());
    EXPECT_EQ(game.getPing(), 12);

    // A protocol alone, without the online flag, already counts as logging in, and that is enough
    // to refuse a second session.
    const ProtocolGamePtr existing = stdext::make_shared_object<ProtocolGame>();
    A::protocolGame(game) = existing;
    expectRefusal(login, "Unable to login into a world while already online or logging.");
    expectRefusal([&] { game.playRecord("x.rec"); }, "Unable to login into a world while already online or logging.");
    // The same pointer as before: neither call replaced the running protocol.
    EXPECT_EQ(game.getProtocolGame(), existing);
    EXPECT_EQ(game.getPing(), 12);
    EXPECT_TRUE(game.isLogging());

    // The opposite case: with the protocol gone, the online flag has to cause the refusal by
    // itself.
    A::protocolGame(game) = nullptr;
    A::online(game) = true;
    expectRefusal(login, "Unable to login into a world while already online or logging.");
    // 1200 must differ from the current 1100, since setting the same protocol version is accepted
    // even while online.
    expectRefusal([&] { game.setProtocolVersion(1200); }, "Unable to change protocol version while online");
    expectRefusal([&] { game.setClientVersion(1200); }, "Unable to change client version while online");
    EXPECT_EQ(game.getProtocolVersion(), 1100);
    EXPECT_FALSE(game.getProtocolGame());
    EXPECT_EQ(game.getPing(), 12);
}

// The two setters differ on a repeated value: the protocol version raises its event only on a
// change, the client version on every call. Two calls of each therefore give one protocol entry
// and two client entries.
TEST_F(GameSession, VersionEvents)
{
    Game game;
    // The events of the local game arrive at the handlers of the Lua g_game table. The returned
    // "0" shows that the script ran and that the list starts empty.
    ASSERT_EQ(runLua(R"(
        events = {}
        function g_game.onProtocolVersionChange(v) events[#events + 1] = "protocol " .. v end
        function g_game.onClientVersionChange(v) events[#events + 1] = "client " .. v end
        return #events)"),
              "0");
    game.setProtocolVersion(1100);
    game.setProtocolVersion(1100);
    game.setClientVersion(1100);
    game.setClientVersion(1100);
    // The same protocol version is no change, also while online.
    A::online(game) = true;
    EXPECT_NO_THROW(game.setProtocolVersion(1100));
    EXPECT_EQ(runLua("return table.concat(events, ', ')"), "protocol 1100, client 1100, client 1100");
    runLua("events = nil");
}

// Playback takes the place of a connection: the game gets a protocol that reports itself connected
// with no server involved. An empty recording holds no message that starts the game, so the state
// stays at logging in.
TEST_F(GamePlayback, RecordingBecomesTheSessionsProtocol)
{
    Game game;
    game.setProtocolVersion(1100);
    // A missing file plays as an empty recording.
    game.playRecord("missing.rec");
    ASSERT_TRUE(game.getProtocolGame());
    EXPECT_TRUE(game.getProtocolGame()->isConnected());
    EXPECT_TRUE(game.isLogging());
    EXPECT_TRUE(game.isConnectionOk());
    // With no login to supply them, the character and world names are fixed ones and do not depend
    // on the file name.
    EXPECT_EQ(game.getCharacterName(), "Player");
    EXPECT_EQ(game.getWorldName(), "Record");
    ASSERT_TRUE(game.getLocalPlayer());
    EXPECT_EQ(game.getLocalPlayer()->getName(), "Player");
    game.terminate();
    EXPECT_FALSE(game.getLocalPlayer());
}

// The protocol must cope with its game being destroyed first: it still keeps its own state, but
// must not fall back on the global g_game.
TEST_F(GamePlayback, AProtocolOutlivingItsGameReportsNowhere)
{
    // Taken before the first change, because restore can only bring back what held at this point.
    const SessionSnapshot before;
    ProtocolGamePtr protocol;
    {
        Game game;
        game.setProtocolVersion(1100);
        game.playRecord("missing.rec");
        // This shared pointer keeps the protocol alive when the game is destroyed at the closing
        // brace.
        protocol = game.getProtocolGame();
    }
    // Enter game, then the game's start: neither may reach the game that is gone.
    const auto message = stdext::make_shared_object<InputMessage>();
    // A message of one byte, 0x0f, so it is an opcode with no fields behind it.
    message->setBuffer(std::string(1, '\x0f'));
    protocol->parseMessage(message);
    // The message was really handled, which gives the next check its meaning: g_game stayed
    // offline although the protocol went on.
    EXPECT_TRUE(protocol->isGameInitialized());
    EXPECT_FALSE(g_game.isOnline());
    // Disconnecting must also work with no game left to tell.
    protocol->disconnect(true);
    before.restore();
}

} // namespace

// The two links differ on a repeated creature: attacking stays silent, following raises its event
// again with the creature as its own previous value. They are also independent, as following
// leaves the attacked creature set and clearing the attack leaves the followed one.
TEST_F(GameSession, CreatureLinks)
{
    Game game;
    // name turns a creature into a fixed word, so the collected text can be compared without
    // depending on object identity.
    runLua("got = {} "
           "local function name(c) return c and 'Creature' or 'nil' end "
           "function g_game.onAttackingCreatureChange(c, previous) got[#got + 1] = 'attack ' .. name(c) .. ' ' .. name(previous) end "
           "function g_game.onFollowingCreatureChange(c, previous) got[#got + 1] = 'follow ' .. name(c) .. ' ' .. name(previous) end");
    const CreaturePtr creature = stdext::make_shared_object<Creature>();
    game.setAttackingCreature(creature);
    game.setAttackingCreature(creature); // unchanged: nothing
    game.setFollowingCreature(creature);
    game.setFollowingCreature(creature); // raised again
    game.setAttackingCreature(nullptr);
    EXPECT_EQ(runLua("return table.concat(got, ', ')"),
              "attack Creature nil, follow Creature nil, follow Creature Creature, attack nil Creature");
    runLua("got = nil");

    // Linked, but not on the map: neither attacking nor following.
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_FALSE(game.isFollowing());
    // The link is still there, so isFollowing was false because the creature is off the map and
    // not because it was cleared.
    EXPECT_EQ(game.getFollowingCreature(), creature);
    EXPECT_FALSE(game.isAttacking());
}
