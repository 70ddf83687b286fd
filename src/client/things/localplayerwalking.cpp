#include "localplayer.h"
#include "gamecontrol.h"
#include "scriptevents.h"
#include "sessionstate.h"
#include "worldmap.h"
#include "worldtile.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int ServerWalkEndDelay = 100;
constexpr int RetryDelay = 200;
constexpr int ContinueDelay = 50;
constexpr int AutoWalkLock = 200;
constexpr int MaxRetries = 3;
// A found path is cut to this many steps before it goes to the game.
constexpr std::size_t MaxFoundPathWithoutNewWalking = 127;
constexpr std::size_t MaxFoundPathWithNewWalking = 4095;
constexpr int WalkMatrixSide = 7;
constexpr int WalkMatrixReach = 3;
constexpr int WalkMatrixShiftReach = 6;

bool isDiagonal(Qln::Direction direction) { return direction >= Qln::NorthEast && direction <= Qln::NorthWest; }

int millisNow() { return static_cast<int>(g_clock.millis()); }

void traceWalking(const char* text)
{
    if(g_extras.debugWalking)
        g_logger.info(stdext::format(text, millisNow()));
}

// Cell of a position within the reach of the centre, column by column.
std::size_t walkMatrixCell(int dx, int dy)
{
    return static_cast<std::size_t>(WalkMatrixSide * (dx + WalkMatrixReach) + (dy + WalkMatrixReach));
}

} // namespace

Position LocalPlayer::getPrewalkingPosition(bool latest)
{
    if(latest && !m_preWalks.empty())
        return m_preWalks.back();
    if(!latest && m_preWalks.size() >= 2)
        return *std::prev(m_preWalks.end(), 2);
    return getPosition();
}

bool LocalPlayer::canWalk(Qln::Direction, bool ignoreLock)
{
    if(!ignoreLock && isWalkLocked())
        return false;
    if(m_speed == 0)
        return false;
    const bool freeToStep = isAutoWalking() || isServerWalking();
    if(m_walking && m_walkTimer.ticksElapsed() < getStepDuration() && !freeToStep)
        return false;
    if(isPreWalking()) {
        if(!m_preWalkStepDone)
            return false;
        const WorldTile* tile = worldMap().getTile(getPrewalkingPosition(true));
        if(tile && tile->isBlocking())
            return false;
    }
    if(m_walking && !freeToStep && !(isPreWalking() && m_preWalkStepDone))
        return false;
    if(!m_preWalks.empty() && !g_session.hasFeature(feature::NewWalking))
        return false;
    if(static_cast<int64_t>(m_preWalks.size()) >= g_session.maxPreWalkingSteps)
        return false;
    if(!m_preWalks.empty()) {
        if(isDiagonal(getDirectionFromPos(getPosition(), m_preWalks.back())))
            return false;
        const WorldTile* tile = worldMap().getTile(getPrewalkingPosition(true));
        if(!tile || !tile->isWalkable(false))
            return false;
    }
    return true;
}

void LocalPlayer::preWalk(Qln::Direction direction)
{
    const Position from = m_preWalks.empty() ? getPosition() : m_preWalks.back();
    const Position to = from.neighbour(direction);
    cancelServerWalkEnd();
    m_preWalkStepDone = false;
    m_preWalks.push_back(to);
    if(m_preWalks.size() > 1)
        worldMap().requestVisibleTilesCacheUpdate();
    Creature::walk(from, to);
}

void LocalPlayer::walk(const Position& oldPos, const Position& newPos)
{
    traceWalking("[%i] LocalPlayer::walk");
    m_autoWalkRetries = 0;

    if(isPreWalking()) {
        const auto confirmed = std::find(m_preWalks.begin(), m_preWalks.end(), newPos);
        if(confirmed != m_preWalks.end()) {
            m_preWalks.erase(m_preWalks.begin(), std::next(confirmed));
            if(m_preWalks.empty())
                updateWalk();
            return;
        }
        traceWalking("[%i] LocalPlayer::walk invalid prewalk");
        m_preWalks.clear();
    } else {
        traceWalking("[%i] LocalPlayer::walk server walk");
    }
    m_serverWalking = true;
    cancelServerWalkEnd();
    Creature::walk(oldPos, newPos);
}

void LocalPlayer::updateWalk()
{
    if(!m_walking)
        return;
    Creature::updateWalk();
    if(!m_walking)
        return;
    if(m_walkTimer.ticksElapsed() >= getStepDuration()) {
        m_preWalkStepDone = true;
        // With steps queued the player waits on the target tile for the server.
        if(m_preWalks.empty())
            terminateWalk();
    }
}

void LocalPlayer::updateWalkOffset(uint8_t totalPixelsWalked, bool inNextFrame)
{
    if(!isPreWalking()) {
        Creature::updateWalkOffset(totalPixelsWalked, inNextFrame);
        return;
    }
    // The map still holds the player on the step's origin: the offset runs forward.
    const int p = totalPixelsWalked;
    int x = 0;
    int y = 0;
    switch(m_walkDirection) {
        case Qln::North: y = -p; break;
        case Qln::East: x = p; break;
        case Qln::South: y = p; break;
        case Qln::West: x = -p; break;
        case Qln::NorthEast: x = p, y = -p; break;
        case Qln::SouthEast: x = p, y = p; break;
        case Qln::SouthWest: x = -p, y = p; break;
        case Qln::NorthWest: x = -p, y = -p; break;
        default: break;
    }
    m_walkOffset[inNextFrame ? 1 : 0] = Point(x, y);
}

void LocalPlayer::terminateWalk()
{
    traceWalking("[%i] terminateWalk");
    Creature::terminateWalk();
    m_preWalks.clear();
    m_walking = false;
    if(m_serverWalking) {
        cancelServerWalkEnd();
        m_serverWalkEndEvent = g_dispatcher.scheduleEvent("LocalPlayer::terminateWalk", [self = selfPlayer()] {
            self->m_serverWalking = false;
            self->m_serverWalkEndEvent = nullptr;
        }, ServerWalkEndDelay);
    }
    raiseObjectEvent(*this, "onWalkFinish");
}

void LocalPlayer::stopWalk()
{
    // Alive across the walk's events, whatever their handlers drop.
    const LocalPlayerPtr self = selfPlayer();
    traceWalking("[%i] stopWalk");
    if(m_walking)
        terminateWalk();
    m_preWalks.clear();
}

void LocalPlayer::cancelWalk(Qln::Direction direction)
{
    const LocalPlayerPtr self = selfPlayer();
    traceWalking("[%i] cancelWalk");
    const bool hadPreWalks = !m_preWalks.empty();
    m_preWalks.clear();
    worldMap().requestVisibleTilesCacheUpdate();
    if(hadPreWalks)
        stopWalk();

    if(isAutoWalking() && retryAutoWalk())
        return;
    if(!(g_session.hasFeature(feature::NewWalking) && g_session.ignoreServerDirection))
        m_direction = direction;
    raiseObjectEvent(*this, "onCancelWalk", direction);
}

bool LocalPlayer::predictiveCancelWalk(const Position& position, int32_t walkId, Qln::Direction direction)
{
    if(g_extras.debugPredictiveWalking)
        g_logger.info(stdext::format("[%i] predictiveCancelWalk: %i - %i", millisNow(), walkId, int(m_preWalks.size())));

    const int64_t dx = int64_t(position.x) - m_walkMatrixCentre.x;
    const int64_t dy = int64_t(position.y) - m_walkMatrixCentre.y;
    if(position.z == m_walkMatrixCentre.z && std::llabs(dx) <= WalkMatrixReach && std::llabs(dy) <= WalkMatrixReach) {
        if(walkId == 0)
            walkId = ++m_lastWalkId;
        m_walkMatrix[walkMatrixCell(int(dx), int(dy))] = walkId;
    }

    const auto refused = std::find(m_preWalks.begin(), m_preWalks.end(), position);
    if(refused == m_preWalks.end())
        return false;
    if(refused == m_preWalks.begin()) {
        if(g_extras.debugPredictiveWalking)
            g_logger.info(stdext::format("[%i] predictiveCancelWalk: canceling walk", millisNow()));
        cancelWalk(direction);
        return true;
    }

    // The earlier predictions stay; the current step counts as finished.
    m_preWalks.erase(refused, m_preWalks.end());
    m_walkTimer.restart();
    m_walkTimer.rewind(int64_t(getStepDuration()) + 50);
    updateWalk();
    worldMap().requestVisibleTilesCacheUpdate();
    return true;
}

void LocalPlayer::onPositionChange(const Position& newPos, const Position& oldPos)
{
    Creature::onPositionChange(newPos, oldPos);
    if(newPos == m_autoWalkDestination) {
        stopAutoWalk();
    } else if(isAutoWalking() && newPos == m_autoWalkPathEnd) {
        // The end of a partial path: a fresh search from here.
        cancelAutoWalkRetry();
        const Position destination = m_autoWalkDestination;
        m_autoWalkRetryEvent = g_dispatcher.scheduleEvent("LocalPlayer::onPositionChange", [self = selfPlayer(), destination] {
            self->autoWalk(destination, false);
        }, ContinueDelay);
    }
    moveWalkMatrix(newPos);
}

void LocalPlayer::moveWalkMatrix(const Position& centre)
{
    const int64_t shiftX = int64_t(centre.x) - m_walkMatrixCentre.x;
    const int64_t shiftY = int64_t(centre.y) - m_walkMatrixCentre.y;
    std::array<int32_t, WalkMatrixSize> moved{};
    if(centre.z == m_walkMatrixCentre.z && std::llabs(shiftX) <= WalkMatrixShiftReach &&
       std::llabs(shiftY) <= WalkMatrixShiftReach) {
        for(int dx = -WalkMatrixReach; dx <= WalkMatrixReach; ++dx) {
            for(int dy = -WalkMatrixReach; dy <= WalkMatrixReach; ++dy) {
                // The same tile seen from the old centre.
                const int64_t oldX = dx + shiftX;
                const int64_t oldY = dy + shiftY;
                if(std::llabs(oldX) <= WalkMatrixReach && std::llabs(oldY) <= WalkMatrixReach)
                    moved[walkMatrixCell(dx, dy)] = m_walkMatrix[walkMatrixCell(int(oldX), int(oldY))];
            }
        }
    }
    m_walkMatrix = moved;
    m_walkMatrixCentre = centre;
}

std::string LocalPlayer::dumpWalkMatrix() const
{
    std::string text;
    for(int dy = -WalkMatrixReach; dy <= WalkMatrixReach; ++dy) {
        for(int dx = -WalkMatrixReach; dx <= WalkMatrixReach; ++dx) {
            text += std::to_string(m_walkMatrix[walkMatrixCell(dx, dy)]);
            text += '\t';
        }
        text += '\n';
    }
    return text;
}

bool LocalPlayer::autoWalk(Position destination, bool retry)
{
    ++m_autoWalkId;
    m_autoWalkDestination = Position();
    m_autoWalkPathEnd = Position();
    cancelAutoWalkRetry();
    if(!retry)
        m_autoWalkRetries = 0;

    const Position from = getPrewalkingPosition(true);
    if(from == destination)
        return true;

    m_autoWalkDestination = destination;
    worldMap().findPathAsync(from, destination, [self = selfPlayer(), searchId = m_autoWalkId](const PathFindResultPtr& result) {
        self->onAutoWalkResult(result, searchId);
    });
    if(!retry)
        lockWalk(AutoWalkLock);
    return true;
}

void LocalPlayer::onAutoWalkResult(const PathFindResultPtr& result, uint64_t searchId)
{
    if(searchId != m_autoWalkId || result->destination != m_autoWalkDestination)
        return;
    if(g_extras.debugWalking)
        g_logger.info(stdext::format("Async path search finished with complexity %i/200000", result->complexity));

    if(result->status != Qln::PathFindResultOk) {
        if(m_autoWalkRetries >= 1 && m_autoWalkRetries <= MaxRetries) {
            const Position destination = result->destination;
            m_autoWalkRetryEvent = g_dispatcher.scheduleEvent("LocalPlayer::autoWalk::<lambda_1>::operator ()",
                                                              [self = selfPlayer(), destination] { self->autoWalk(destination, true); },
                                                              m_autoWalkRetries * 100 + RetryDelay);
            ++m_autoWalkRetries;
        } else {
            m_autoWalkDestination = Position();
            raiseObjectEvent(*this, "onAutoWalkFail", result->status);
        }
        return;
    }

    Position start = result->start;
    std::vector<Qln::Direction> path = result->path;
    const Position predicted = getPrewalkingPosition(true);
    if(predicted != start) {
        // Steps walked while the search ran come off the front of the path.
        const std::vector<Position> visited = start.pathPositions(path);
        const auto found = std::find(visited.begin(), visited.end(), predicted);
        if(found == visited.end()) {
            failAutoWalkPath();
            return;
        }
        path.erase(path.begin(), path.begin() + (found - visited.begin()));
        start = predicted;
    }
    if(path.empty() && predicted == result->destination) {
        stopAutoWalk();
        return;
    }

    const std::size_t limit = g_session.hasFeature(feature::NewWalking) ? MaxFoundPathWithNewWalking : MaxFoundPathWithoutNewWalking;
    if(path.size() > limit)
        path.resize(limit);

    const std::vector<Position> visited = start.pathPositions(path);
    for(const Position& position : visited) {
        if(!worldMap().isAwareOfPosition(position))
            continue;
        const WorldTile* tile = worldMap().getTile(position);
        if(!tile || !tile->isWalkable(false) || (!tile->isPathable() && position != result->destination)) {
            failAutoWalkPath();
            return;
        }
    }

    if(path.empty()) {
        m_autoWalkDestination = Position();
        raiseObjectEvent(*this, "onAutoWalkFail", result->status);
        return;
    }
    if(visited.back() != result->destination)
        m_autoWalkPathEnd = visited.back();
    gameControl().autoWalk(path, start);
}

void LocalPlayer::failAutoWalkPath()
{
    if(retryAutoWalk())
        return;
    stopAutoWalk();
    raiseObjectEvent(*this, "onAutoWalkFail", Qln::PathFindResultNoWay);
}

bool LocalPlayer::retryAutoWalk()
{
    if(!isAutoWalking())
        return false;
    ++m_autoWalkId;
    if(!g_session.hasFeature(feature::NewWalking))
        gameControl().stop();
    if(m_autoWalkRetries <= MaxRetries) {
        cancelAutoWalkRetry();
        const Position destination = m_autoWalkDestination;
        m_autoWalkRetryEvent = g_dispatcher.scheduleEvent("LocalPlayer::retryAutoWalk", [self = selfPlayer(), destination] {
            self->autoWalk(destination, true);
        }, RetryDelay);
        ++m_autoWalkRetries;
        return true;
    }
    m_autoWalkDestination = Position();
    return false;
}

void LocalPlayer::stopAutoWalk()
{
    ++m_autoWalkId;
    m_autoWalkDestination = Position();
    m_autoWalkPathEnd = Position();
    cancelAutoWalkRetry();
}

void LocalPlayer::cancelServerWalkEnd()
{
    if(m_serverWalkEndEvent) {
        m_serverWalkEndEvent->cancel();
        m_serverWalkEndEvent = nullptr;
    }
}

void LocalPlayer::cancelAutoWalkRetry()
{
    if(m_autoWalkRetryEvent) {
        m_autoWalkRetryEvent->cancel();
        m_autoWalkRetryEvent = nullptr;
    }
}
