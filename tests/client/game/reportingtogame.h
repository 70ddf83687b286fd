#pragma once

#include "client/game/gametest.h"

// A protocol fixture whose protocol reports to g_game, as the one the game
// runs does; g_game starts and ends each test as the program started it.
template<class Fixture>
class ReportingToGame : public Fixture
{
protected:
    void SetUp() override
    {
        g_game.terminate();
        Fixture::SetUp();
        this->protocol->setResponses(g_game);
    }
    void TearDown() override
    {
        GameStateAccess::restoreStartState(g_game);
        Fixture::TearDown();
    }
};
