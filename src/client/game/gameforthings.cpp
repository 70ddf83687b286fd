/*
 * Passes the world's walk, stop and container calls on to g_game, and is the installed game
 * control from construction to destruction.
 */
#include "gameforthings.h"
#include "game.h"

GameForThings::GameForThings() { setGameControl(this); }

GameForThings::~GameForThings() { setGameControl(nullptr); }

void GameForThings::autoWalk(const std::vector<Qln::Direction>& directions, const Position& start)
{
    g_game.autoWalk(directions, start);
}

void GameForThings::stop() { g_game.stop(); }

ContainerPtr GameForThings::getContainer(int id) const { return g_game.getContainer(id); }
