#pragma once

// The local player on a floor of ground tiles, in a game that is online over
// a protocol that keeps what it sends, on the test clock.

#include "creaturetest.h"

#include <client/protocol/protocolgame.h>
#include <client/things/localplayer.h>

#include <cstdint>
#include <string>
#include <vector>

// Keeps each message in place of sending it; the connection does nothing when it opens.
class KeepingProtocolGame : public ProtocolGame
{
public:
    void send(const OutputMessagePtr& message, bool raw = false) override;
    // The messages since the last call.
    std::vector<std::string> take();

    std::vector<std::string> sent;

protected:
    void onConnect() override {}
};

class WalkingTest : public CreatureTest
{
protected:
    static constexpr int StepMillis = 1000; // ground speed 200, creature speed 200

    void SetUp() override;
    void TearDown() override;

    // A fresh local player of speed 200 at (100, 100, 7), the game's and the protocol's.
    void newPlayer();
    // Ground on the squares x0..x1, y0..y1 of floor 7.
    static void placeGround(int x0, int y0, int x1, int y1);
    // A square of floor 7 that holds an item but no ground: not walkable.
    static void placeWall(int x, int y);
    static Position at(int x, int y) { return Position(x, y, 7); }
    // The predicted step and the time to finish it (the player waits there).
    void preWalkDone(Qln::Direction direction);
    // The server moves the player one square, as the map does for a creature move.
    void serverMove(const Position& to);
    static std::string bytes(std::initializer_list<int> values);

    LocalPlayerPtr player;
    stdext::shared_object_ptr<KeepingProtocolGame> protocol;
};
