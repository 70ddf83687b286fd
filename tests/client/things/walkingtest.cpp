/*
 * Sets up a local player on an 11 x 11 patch of ground in a game that counts as online, and offers
 * the steps that walking tests are made of. The player's commands go through the protocol, which
 * stores their bytes in place of sending them, and a test collects them with take(). The map, game
 * and session are globals, so TearDown has to undo what SetUp put there.
 */
#include "walkingtest.h"

#include "client/game/gametest.h"
#include "client/protocol/protocolgameaccess.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/item.h>
#include <client/things/sessionstate.h>

#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>
#include <framework/net/packetplayer.h>

using namespace creaturetest;

void KeepingProtocolGame::send(const OutputMessagePtr& message, bool)
{
    // The bytes are copied into sent before the message is reset.
    sent.push_back(message->getBuffer());
    message->reset();
}

std::vector<std::string> KeepingProtocolGame::take()
{
    std::vector<std::string> messages;
    // Swapping leaves sent empty, so the next call returns just what was sent in between.
    messages.swap(sent);
    return messages;
}

void WalkingTest::SetUp()
{
    CreatureTest::SetUp();
    // The parser offers each command to the protocol's scripts.
    static const bool protocolsBound = [] {
        // Registered once per process, with a base class ahead of the class derived from it.
        luaInterface.registerClass<Protocol>();
        luaInterface.registerClass<ProtocolGame, Protocol>();
        luaInterface.registerClass<KeepingProtocolGame, ProtocolGame>();
        return true;
    }();
    (void)protocolsBound;
    g_map.setAwareRange(AwareRange{8, 11, 9, 10});
    g_map.setCentralPosition(at(100, 100));
    placeGround(95, 95, 105, 105);

    // Connected as long as the empty recording is not played to its end.
    protocol = stdext::make_shared_object<KeepingProtocolGame>();
    const auto recording = stdext::make_shared_object<PacketPlayer>("walking-none");
    protocol->playRecord(recording);
    recording->stop();
    GameStateAccess::protocolGame(g_game) = protocol;
    protocol->setResponses(g_game);
    GameStateAccess::online(g_game) = true;
    newPlayer();
}

void WalkingTest::newPlayer()
{
    // SetUp arrives here with no player. On a later call the old one stops walking and leaves the
    // map before its successor takes the same square.
    if(player) {
        player->stopAutoWalk();
        player->stopWalk();
        g_map.removeThing(player);
    }
    player = stdext::make_shared_object<LocalPlayer>();
    nameObject("player", player);
    record(*player, {"onWalkFinish", "onCancelWalk", "onAutoWalkFail"});
    player->setSpeed(g_map, 200);
    g_map.addThing(player, at(100, 100));
    g_session.localPlayer = player;
    ProtocolGameAccess::localPlayer(*protocol) = player;
    events();
}

void WalkingTest::TearDown()
{
    // A player waiting for the server on a predicted tile walks until stopped.
    player->stopAutoWalk();
    player->stopWalk();
    // Offline, with the walk counters the server messages moved back at 0.
    g_game.resetGameStates();
    GameStateAccess::protocolGame(g_game) = nullptr;
    // The playback's callbacks hold the protocol until the transport closes.
    protocol->disconnect(true);
    protocol = nullptr;
    player = nullptr;
    g_session.maxPreWalkingSteps = 2;
    g_map.setCentralPosition(Position());
    g_map.setAwareRange(AwareRange{});
    CreatureTest::TearDown();
}

void WalkingTest::placeGround(int x0, int y0, int x1, int y1)
{
    for(int x = x0; x <= x1; ++x) {
        for(int y = y0; y <= y1; ++y)
            g_map.addThing(Item::create(Ground), at(x, y));
    }
}

void WalkingTest::placeWall(int x, int y)
{
    // Clearing the tile removes the ground that placeGround laid there.
    g_map.cleanTile(at(x, y));
    g_map.addThing(Item::create(Common), at(x, y));
}

void WalkingTest::preWalkDone(Qln::Direction direction)
{
    player->preWalk(g_map, direction);
    // The clock moves on by one full step, 1000 ms at these speeds.
    advance(StepMillis);
}

void WalkingTest::serverMove(const Position& to)
{
    // Must come before the player is taken off the map and put back, as it concerns that
    // reappearance.
    player->allowAppearWalk();
    g_map.removeThing(player);
    g_map.addThing(player, to);
}

std::string WalkingTest::bytes(std::initializer_list<int> values)
{
    // Values are given as ints so that bytes above 127 can be listed without a cast.
    std::string out;
    for(const int value : values)
        out += char(value);
    return out;
}
