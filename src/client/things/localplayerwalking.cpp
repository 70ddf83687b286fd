/*
 * Moves the local player ahead of the server's answer and squares those guesses with what the
 * server reports. preWalk appends a predicted tile to m_preWalks and starts its animation; walk
 * then drops the confirmed entries, or clears the queue and follows the server when the report
 * does not match. Refusals arrive through cancelWalk and predictiveCancelWalk, which drop some or
 * all predictions. updateWalk ends a step through terminateWalk once its duration has passed and
 * no prediction is waiting. A matrix of walk ids centred on the player is shifted along with the
 * position.
 */
#include "localplayer.h"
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
constexpr int WalkMatrixSide = 7;
constexpr int WalkMatrixReach = 3;
// Twice the reach: two windows seven tiles wide still share one column at a shift of 6 and none at
// 7.
constexpr int WalkMatrixShiftReach = 6;

int millisNow() { return static_cast<int>(g_clock.millis()); }

void traceWalking(const char* text)
{
    if(g_extras.debugWalking)
        g_logger.info(stdext::format(text, millisNow()));
}

// Cell of a position within the reach of the centre, column by column.
std::size_t walkMatrixCell(int dx, int dy)
{
    // Both offsets must lie in -3 to 3: (-3, -3) gives cell 0, (1, -2) gives 7 * 4 + 1 = 29 and
    // (3, 3) gives 48.
    return static_cast<std::size_t>(WalkMatrixSide * (dx + WalkMatrixReach) + (dy + WalkMatrixReach));
}

} // namespace

// With latest set, gives the end of the predicted path, otherwise the tile the newest prediction
// starts from. For queued A, B that is B or A; with only A queued it is A or the current position.
Position LocalPlayer::getPrewalkingPosition(bool latest)
{
    if(latest && !m_preWalks.empty())
        return m_preWalks.back();
    if(!latest && m_preWalks.size() >= 2)
        return *std::prev(m_preWalks.end(), 2);
    return getPosition();
}

bool LocalPlayer::canWalk(const WorldMap& map, Qln::Direction, bool ignoreLock)
{
    if(!ignoreLock && isWalkLocked())
        return false;
    if(m_speed == 0)
        return false;
    // Auto walks and server walks may begin a step before the current one has run its time, but an
    // unfinished predicted step still blocks them below.
    const bool freeToStep = isAutoWalking() || isServerWalking();
    if(m_walking && m_walkTimer.ticksElapsed() < getStepDuration(map) && !freeToStep)
        return false;
    if(isPreWalking()) {
        if(!m_preWalkStepDone)
            return false;
        const WorldTile* tile = map.getWorldTile(getPrewalkingPosition(true));
        if(tile && tile->isBlocking())
            return false;
    }
    if(m_walking && !freeToStep && !(isPreWalking() && m_preWalkStepDone))
        return false;
    if(!m_preWalks.empty() && !g_features.has(feature::NewWalking))
        return false;
    if(static_cast<int64_t>(m_preWalks.size()) >= g_session.maxPreWalkingSteps)
        return false;
    if(!m_preWalks.empty()) {
        // Measured from the current position to the end of the queue, so a step east and a step
        // north, together (1, -1), count as diagonal too.
        if(Qln::isDiagonal(getDirectionFromPos(getPosition(), m_preWalks.back())))
            return false;
        const WorldTile* tile = map.getWorldTile(getPrewalkingPosition(true));
        if(!tile || !tile->isWalkable(false))
            return false;
    }
    return true;
}

void LocalPlayer::preWalk(WorldMap& map, Qln::Direction direction)
{
    const Position from = m_preWalks.empty() ? getPosition() : m_preWalks.back();
    const Position to = from.neighbour(direction);
    // A pending event would clear m_serverWalking in the middle of the new step; terminateWalk
    // schedules it afresh.
    cancelServerWalkEnd();
    m_preWalkStepDone = false;
    m_preWalks.push_back(to);
    if(m_preWalks.size() > 1)
        map.requestVisibleTilesCacheUpdate();
    Creature::walk(map, from, to);
}

void LocalPlayer::walk(WorldMap& map, const Position& oldPos, const Position& newPos)
{
    traceWalking("[%i] LocalPlayer::walk");
    m_autoWalk.retries = 0;

    if(isPreWalking()) {
        const auto confirmed = std::find(m_preWalks.begin(), m_preWalks.end(), newPos);
        if(confirmed != m_preWalks.end()) {
            // A confirmed tile settles those queued before it: with A, B, C queued, a report of B
            // leaves C. The step is already being animated, so no new walk starts.
            m_preWalks.erase(m_preWalks.begin(), std::next(confirmed));
            // The step may have run its time and been waiting for this answer; with the queue
            // empty, updateWalk can end it.
            if(m_preWalks.empty())
                updateWalk(map);
            return;
        }
        traceWalking("[%i] LocalPlayer::walk invalid prewalk");
        // One mismatch makes the whole queue worthless, since each prediction builds on the one
        // before.
        m_preWalks.clear();
    } else {
        traceWalking("[%i] LocalPlayer::walk server walk");
    }
    m_serverWalking = true;
    cancelServerWalkEnd();
    Creature::walk(map, oldPos, newPos);
}

void LocalPlayer::updateWalk(WorldMap& map)
{
    if(!m_walking)
        return;
    Creature::updateWalk(map);
    // Checked again because the base update may end the walk itself, and a second end would raise
    // onWalkFinish twice.
    if(!m_walking)
        return;
    if(m_walkTimer.ticksElapsed() >= getStepDuration(map)) {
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
    // Slot 1 holds the next frame's offset, slot 0 the current one's. Twelve pixels walked
    // north-east give (12, -12).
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
        // The flag outlives the step by the delay, so a step that follows at once still counts as
        // server walking. The captured pointer keeps the player alive until the event has run.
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
    // Needed for a player standing still, where terminateWalk and its clearing were skipped.
    m_preWalks.clear();
}

void LocalPlayer::cancelWalk(WorldMap& map, Qln::Direction direction, AutoWalkRetry retry)
{
    const LocalPlayerPtr self = selfPlayer();
    traceWalking("[%i] cancelWalk");
    // Must be read before the clearing: the current step is stopped only if it belonged to a
    // prediction.
    const bool hadPreWalks = !m_preWalks.empty();
    m_preWalks.clear();
    map.requestVisibleTilesCacheUpdate();
    if(hadPreWalks)
        stopWalk();

    // A retry that returns true takes over, so the player is not turned and scripts hear of no
    // cancel.
    if(isAutoWalking() && retry && retry(self))
        return;
    if(!(g_features.has(feature::NewWalking) && g_session.ignoreServerDirection))
        m_direction = direction;
    raiseObjectEvent(*this, "onCancelWalk", direction);
}

bool LocalPlayer::predictiveCancelWalk(WorldMap& map, const Position& position, int32_t walkId,
                                       Qln::Direction direction, AutoWalkRetry retry)
{
    if(g_extras.debugPredictiveWalking)
        g_logger.info(stdext::format("[%i] predictiveCancelWalk: %i - %i", millisNow(), walkId, int(m_preWalks.size())));

    // Widened before subtracting, so that distant coordinates cannot overflow.
    const int64_t dx = int64_t(position.x) - m_walkMatrixCentre.x;
    const int64_t dy = int64_t(position.y) - m_walkMatrixCentre.y;
    if(position.z == m_walkMatrixCentre.z && std::llabs(dx) <= WalkMatrixReach && std::llabs(dy) <= WalkMatrixReach) {
        // An id of 0 means none was given, so the next local number marks the tile instead.
        if(walkId == 0)
            walkId = ++m_lastWalkId;
        m_walkMatrix[walkMatrixCell(int(dx), int(dy))] = walkId;
    }

    const auto refused = std::find(m_preWalks.begin(), m_preWalks.end(), position);
    if(refused == m_preWalks.end())
        return false;
    // When the oldest prediction is refused, nothing queued remains valid and the whole walk is
    // cancelled. With A, B, C queued, refusing B keeps A.
    if(refused == m_preWalks.begin()) {
        if(g_extras.debugPredictiveWalking)
            g_logger.info(stdext::format("[%i] predictiveCancelWalk: canceling walk", millisNow()));
        cancelWalk(map, direction, retry);
        return true;
    }

    // The earlier predictions stay; the current step counts as finished.
    m_preWalks.erase(refused, m_preWalks.end());
    m_walkTimer.restart();
    // Puts the elapsed time 50 ms past the step's duration, say 350 for a 300 ms step, so
    // updateWalk marks it done at once.
    m_walkTimer.rewind(int64_t(getStepDuration(map)) + 50);
    updateWalk(map);
    map.requestVisibleTilesCacheUpdate();
    return true;
}

bool LocalPlayer::hasPreWalkTo(const Position& position) const
{
    return std::find(m_preWalks.begin(), m_preWalks.end(), position) != m_preWalks.end();
}

void LocalPlayer::onPositionChange(const Position& newPos, const Position& oldPos)
{
    Creature::onPositionChange(newPos, oldPos);
    if(newPos == m_autoWalk.destination)
        stopAutoWalk();
    moveWalkMatrix(newPos);
}

void LocalPlayer::moveWalkMatrix(const Position& centre)
{
    const int64_t shiftX = int64_t(centre.x) - m_walkMatrixCentre.x;
    const int64_t shiftY = int64_t(centre.y) - m_walkMatrixCentre.y;
    // A separate array, because shifting in place would overwrite cells still to be read. Cells
    // without an old counterpart stay 0, which after a floor change or a long jump is the whole
    // matrix.
    std::array<int32_t, WalkMatrixSize> moved{};
    if(centre.z == m_walkMatrixCentre.z && std::llabs(shiftX) <= WalkMatrixShiftReach &&
       std::llabs(shiftY) <= WalkMatrixShiftReach) {
        for(int dx = -WalkMatrixReach; dx <= WalkMatrixReach; ++dx) {
            for(int dy = -WalkMatrixReach; dy <= WalkMatrixReach; ++dy) {
                // The same tile seen from the old centre.
                const int64_t oldX = dx + shiftX;
                // With the centre moved one tile east, the new dx 0 reads the old dx 1, while dx 3
                // would need the old 4 and stays 0.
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
    // One text line per dy, so the dump reads like the map although the cells are stored by
    // column.
    for(int dy = -WalkMatrixReach; dy <= WalkMatrixReach; ++dy) {
        for(int dx = -WalkMatrixReach; dx <= WalkMatrixReach; ++dx) {
            text += std::to_string(m_walkMatrix[walkMatrixCell(dx, dy)]);
            text += '\t';
        }
        text += '\n';
    }
    return text;
}

void LocalPlayer::stopAutoWalk()
{
    // The number changes with every stop, so a holder of an earlier one can tell that its walk is
    // over.
    ++m_autoWalk.searchId;
    m_autoWalk.destination = Position();
    m_autoWalk.pathEnd = Position();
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
    if(m_autoWalk.retryEvent) {
        m_autoWalk.retryEvent->cancel();
        m_autoWalk.retryEvent = nullptr;
    }
}
