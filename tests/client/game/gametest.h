#pragma once

#include "client/protocol/protocolgameaccess.h"
#include "client/support/sessionsnapshot.h"

#include <client/game/game.h>
#include <client/things/sessionstate.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The members that no script operation reaches yet, for tests.
class GameStateAccess
{
public:
    static bool& online(Game& game) { return game.m_online; }
    static bool& dead(Game& game) { return game.m_dead; }
    static int& serverBeat(Game&) { return g_session.serverBeat; }
    static int64_t& ping(Game& game) { return game.m_ping; }
    static uint32_t& pingsSent(Game& game) { return game.m_pingsSent; }
    static uint32_t& pingsReceived(Game& game) { return game.m_pingsReceived; }
    static uint32_t& attackPingId(Game& game) { return game.m_attackPingId; }
    static uint32_t& walkCounter(Game&) { return ProtocolGameAccess::walkCounters().steps; }
    static uint32_t& predictiveCancelCounter(Game&) { return ProtocolGameAccess::walkCounters().predictiveCancels; }
    static std::map<uint32_t, Timer>& newPings(Game& game) { return game.m_newPings; }
    static uint32_t& attackSeq(Game& game) { return game.m_attackSeq; }
    static int& newPingDelay(Game& game) { return game.m_newPingDelay; }
    static int& pingDelay(Game& game) { return game.m_pingDelay; }
    static int& fightMode(Game& game) { return game.m_fightMode; }
    static int& chaseMode(Game& game) { return game.m_chaseMode; }
    static int& pvpMode(Game& game) { return game.m_pvpMode; }
    static int& lastWalkDir(Game& game) { return game.m_lastWalkDir; }
    static UnjustifiedPoints& unjustifiedPoints(Game& game) { return game.m_unjustifiedPoints; }
    static int& openPvpSituations(Game& game) { return game.m_openPvpSituations; }
    static bool& safeFight(Game& game) { return game.m_safeFight; }
    static bool& canReportBugs(Game& game) { return game.m_canReportBugs; }
    static std::vector<uint8_t>& gmActions(Game& game) { return game.m_gmActions; }
    static std::string& characterName(Game& game) { return game.m_characterName; }
    static std::string& worldName(Game&) { return g_session.worldName; }
    static ScheduledEventPtr& pingEvent(Game& game) { return game.m_pingEvent; }
    static ScheduledEventPtr& newPingEvent(Game& game) { return game.m_newPingEvent; }
    static ScheduledEventPtr& checkConnectionEvent(Game& game) { return game.m_checkConnectionEvent; }
    static bool& connectionFailWarned(Game& game) { return game.m_connectionFailWarned; }
    static PacketPlayerPtr& camPlayer(Game& game) { return game.m_camPlayer; }
    static LocalPlayerPtr& localPlayer(Game&) { return g_session.localPlayer; }
    static ProtocolGamePtr& protocolGame(Game& game) { return game.m_protocolGame; }
    static uint8_t loginConnectionType(const Game& game) { return game.m_loginConnectionType; }
    static const std::string& loginConnectionUrl(const Game& game) { return game.m_loginConnectionUrl; }
    static std::map<uint32_t, VipRecord>& vips(Game& game) { return game.m_vips; }
    static std::map<int, ContainerPtr>& containers(Game& game) { return game.m_containers; }

    // The game as the program starts it: no session, features 18 and 56
    // alone on (the sprite manager's), the versions and settings at their
    // defaults, and what a session's end keeps cleared too.
    static void restoreStartState(Game& game)
    {
        game.terminate();
        game.resetFeatures();
        game.enableFeature(18);
        game.enableFeature(56);
        game.setProtocolVersion(0);
        game.setCustomProtocolVersion(0);
        game.setClientVersion(0);
        game.setCustomOs(-1);
        game.setPingDelay(1000);
        game.m_newPingDelay = 250;
        game.setMaxPreWalkingSteps(2);
        game.ignoreServerDirection(true);
        game.showRealDirection(false);
        game.enableTileThingLuaCallback(false);
        game.m_lastWalkDir = 0;
        game.m_openPvpSituations = 0;
        game.m_connectionFailWarned = false;
        game.m_characterName.clear();
        g_session.worldName.clear();
        Game::s_newPingNumber = 1;
    }
};

// Runs a Lua chunk; tostring() of its first result, or "error: " and the message.
std::string runLua(const std::string& chunk);

// The framework's test environment starts Lua; this adds the game's classes
// and a bound getFeature, and stands a plain g_game table for the singleton.
// The games a test makes write the one session state: it is put back after.
class GameTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

private:
    SessionSnapshot m_sessionBefore;
};
