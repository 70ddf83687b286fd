#pragma once

#include "gameserverworldtest.h"

#include <client/game/game.h>
#include <client/things/localplayer.h>

#include <framework/core/asyncdispatcher.h>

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
};
