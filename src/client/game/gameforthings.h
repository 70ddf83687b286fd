#pragma once

#include <client/things/gamecontrol.h>

// The game controller as the world reaches it: g_game behind the world's
// interface, installed for as long as this object lives.
class GameForThings final : public GameControl
{
public:
    GameForThings();
    ~GameForThings() override;
    GameForThings(const GameForThings&) = delete;
    GameForThings& operator=(const GameForThings&) = delete;

    void autoWalk(const std::vector<Qln::Direction>& directions, const Position& start) override;
    void stop() override;
    ContainerPtr getContainer(int id) const override;
};
