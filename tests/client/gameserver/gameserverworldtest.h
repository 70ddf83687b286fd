#pragma once

#include "gameserverfixture.h"

#include "client/game/gamesessiontest.h"
#include "client/support/gameeventlog.h"
#include "client/support/worldthings.h"
#include "framework/net/nettest.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/clock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// The session's end after a world was shown: walks end and their timers run
// (they hold their creatures), then the game, the map and the thing types go.
inline void endWorldSession()
{
    for(const auto& [id, creature] : g_map.getKnownCreatures())
        creature->stopWalk();
    using namespace std::chrono_literals;
    pumpUntil(
        [] {
            g_clock.update();
            return false;
        },
        200ms);
    g_game.terminate();
    pumpFor(5ms);
    g_map.clean();
    g_map.setCentralPosition(Position());
    g_map.setAwareRange(AwareRange{});
    g_things.terminate();
}

// The client against the scripted game server, over the test world's thing types.
class GameServerWorldTest : public testing::Test
{
protected:
    // Runs the processing steps, with the program clock updated, until done() or 10 s; gives done().
    static bool pumpUntilTrue(const std::function<bool()>& done)
    {
        return pumpUntil(
            [&done] {
                g_clock.update();
                return done();
            },
            std::chrono::seconds(10));
    }

    void SetUp() override
    {
        resetGameForTest();
        GameServer::useTestKey();
        gameeventlog::install();
        worldthings::install();
        g_map.setAwareRange(AwareRange{8, 11, 9, 10});
    }
    void TearDown() override
    {
        endWorldSession();
        GameStateAccess::restoreStartState(g_game);
        gameeventlog::uninstall();
    }
};
