/*
 * Sends steps, paths, turns and stops, and hands reported moves and cancels on to the player and
 * autowalk. With NewWalking, steps and paths go out with the walk counters, a start position and a
 * mode; without it a step is a single opcode and a path is just its directions. Handlers run by
 * events or by ending a follow can end the session, so the methods note m_sessionNumber first and
 * ask canStillAct before they go on.
 */
#include "autowalk.h"
#include "game.h"
#include <client/things/scriptevents.h>

#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/sessionstate.h>

#include <framework/core/extras.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

namespace {

// The longest path the game sends in one auto-walk request.
constexpr std::size_t MaxSentPathWithNewWalking = 4097;
// Both limits are inclusive: 127 directions are sent, 128 are refused with an error in the log.
constexpr std::size_t MaxSentPathWithoutNewWalking = 127;
constexpr uint8_t StopOpcode = 105;
constexpr uint8_t WalkModeStep = 0;
constexpr uint8_t WalkModePreWalkedStep = 1;
constexpr uint8_t WalkModePath = 4;
constexpr uint8_t WalkModePreWalkedPath = 5;

// The text needs exactly one integer placeholder, which takes the clock's milliseconds.
void traceWalking(const char* text)
{
    if(g_extras.debugWalking)
        g_logger.info(stdext::format(text, static_cast<int>(g_clock.millis())));
}

// The one-byte step of the classic walking protocol; 0 for none.
uint8_t stepOpcode(Qln::Direction direction)
{
    // The codes are not one unbroken run: 105, between West and NorthEast, is StopOpcode.
    switch(direction) {
        case Qln::North: return 101;
        case Qln::East: return 102;
        case Qln::South: return 103;
        case Qln::West: return 104;
        case Qln::NorthEast: return 106;
        case Qln::SouthEast: return 107;
        case Qln::SouthWest: return 108;
        case Qln::NorthWest: return 109;
        default: return 0;
    }
}

// Diagonals have no turn code and give 0, for which turn sends nothing.
uint8_t turnOpcode(Qln::Direction direction)
{
    switch(direction) {
        case Qln::North: return 111;
        case Qln::East: return 112;
        case Qln::South: return 113;
        case Qln::West: return 114;
        default: return 0;
    }
}

} // namespace

void Game::walk(Qln::Direction direction, bool preWalked)
{
    if(!canPerformGameAction())
        return;
    traceWalking("[%i] Game::walk");
    m_lastWalkDir = direction;
    const uint64_t session = m_sessionNumber;
    raiseGameEvent("onWalk", direction, preWalked);
    // The handlers may have ended the session.
    if(!canStillAct(session))
        return;

    if(g_features.has(feature::NewWalking)) {
        const Position start = g_session.localPlayer->getPrewalkingPosition(!preWalked);
        const WalkCounters& counters = ProtocolGame::walkCounters();
        // A step is sent as a path with one direction. The return keeps the classic opcode from
        // going out as well.
        m_protocolGame->sendNewWalk(counters.steps, counters.predictiveCancels, start,
                                    preWalked ? WalkModePreWalkedStep : WalkModeStep, {direction});
        return;
    }
    if(const uint8_t opcode = stepOpcode(direction))
        sendBareMessage(opcode);
}

void Game::autoWalk(const std::vector<Qln::Direction>& directions, const Position& startPos)
{
    if(!canPerformGameAction() || directions.empty())
        return;
    const bool newWalking = g_features.has(feature::NewWalking);
    if(directions.size() > (newWalking ? MaxSentPathWithNewWalking : MaxSentPathWithoutNewWalking)) {
        g_logger.error("Auto walk path too great");
        return;
    }
    traceWalking("[%i] Game::autoWalk");
    const uint64_t session = m_sessionNumber;
    if(isFollowing()) {
        follow(nullptr);
        if(!canStillAct(session))
            return;
    }

    // The first step starts at once when nothing stands in its way.
    const LocalPlayerPtr player = g_session.localPlayer;
    const Qln::Direction first = directions.front();
    const TilePtr tile = g_map.getTile(startPos.neighbour(first));
    uint8_t walkMode = WalkModePath;
    // All of this must hold: the path starts at the player's prewalking position, the next tile
    // exists and is walkable, and the player is not yet walking but can take the step. Otherwise
    // the path is still sent, only with WalkModePath.
    if(startPos == player->getPrewalkingPosition(true) && tile && tile->isWalkable(false) && !player->isWalking() &&
       player->canWalk(g_map, first, true)) {
        // Only the first step is taken ahead. The full path, this step included, is sent below,
        // and the changed mode marks the difference.
        player->preWalk(g_map, first);
        player->startServerWalking();
        walkMode = WalkModePreWalkedPath;
    }
    // The handlers of the walk's events and of onAutoWalk may have ended the session.
    if(!canStillAct(session))
        return;
    raiseGameEvent("onAutoWalk", directions);
    if(!canStillAct(session))
        return;

    const WalkCounters& counters = ProtocolGame::walkCounters();
    if(newWalking)
        m_protocolGame->sendNewWalk(counters.steps, counters.predictiveCancels, startPos, walkMode, directions);
    else
        m_protocolGame->sendAutoWalk(directions);
}

void Game::turn(Qln::Direction direction)
{
    if(!canPerformGameAction())
        return;
    // With NewWalking the player faces the new way at once; otherwise this method leaves the
    // direction as it is.
    if(g_features.has(feature::NewWalking))
        g_session.localPlayer->setDirection(direction);
    if(const uint8_t opcode = turnOpcode(direction))
        sendBareMessage(opcode);
}

void Game::stop()
{
    traceWalking("[%i] Game::stop");
    if(!canPerformGameAction())
        return;
    const uint64_t session = m_sessionNumber;
    if(isFollowing())
        follow(nullptr);
    // No stop is sent if ending the follow has also ended the session.
    if(canStillAct(session))
        sendBareMessage(StopOpcode);
}

void Game::processWalkCancel(const LocalPlayerPtr& player, Qln::Direction direction)
{
    // autowalk::retry is handed over as a function and not called here; cancelWalk decides about
    // that. The player must not be null, here and in the predictive form below.
    player->cancelWalk(g_map, direction, &autowalk::retry);
}

void Game::processPredictiveCancelWalk(const LocalPlayerPtr& player, const Position& position, int32_t walkId,
                                       Qln::Direction direction)
{
    player->predictiveCancelWalk(g_map, position, walkId, direction, &autowalk::retry);
}

void Game::processPlayerMove(const LocalPlayerPtr& player, const Position& newPos) { autowalk::continueAt(player, newPos); }
