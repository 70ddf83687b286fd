#pragma once

#include "gameserverworldtest.h"

#include <client/game/game.h>
#include <client/things/localplayer.h>

#include <framework/core/asyncdispatcher.h>
#include <framework/core/clock.h>

#include <chrono>
#include <functional>

// The client against the scripted game server, with the worker that runs the auto-walk's searches.
class AutoWalkServerTest : public GameServerWorldTest
{
protected:
    void SetUp() override
    {
        GameServerWorldTest::SetUp();
        g_asyncDispatcher.init();
    }
    void TearDown() override
    {
        if(const LocalPlayerPtr player = g_game.getLocalPlayer())
            player->stopAutoWalk();
        g_asyncDispatcher.terminate();
        GameServerWorldTest::TearDown();
    }

    // Processing steps on the program clock until done holds; false after ten seconds.
    static bool pumpUntilTrue(const std::function<bool()>& done)
    {
        using namespace std::chrono_literals;
        return pumpUntil(
            [&done] {
                g_clock.update();
                return done();
            },
            10s);
    }
};
