/*
 * Walks the local player to a destination by searching a path asynchronously and handing the found
 * steps to g_game.autoWalk. walkTo stamps each search with a new searchId; onResult drops outdated
 * answers, cuts off steps already walked and checks the tiles ahead. Failures lead to a delayed
 * new walkTo until the retries run out and the scripts get onAutoWalkFail. If the steps end short
 * of the destination, pathEnd keeps the last position and continueAt searches on from there. All
 * of this shares the player's AutoWalkState.
 */
#include "autowalk.h"
#include "game.h"

#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/featureset.h>
#include <client/things/scriptevents.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int RetryDelay = 200;
constexpr int ContinueDelay = 50;
constexpr int AutoWalkLock = 200;
// The counter is compared before it is raised, so autowalk::retry grants a new search at 0, 1, 2
// and 3 and refuses at 4.
constexpr int MaxRetries = 3;
// A found path is cut to this many steps before it goes to the game.
constexpr std::size_t MaxFoundPathWithoutNewWalking = 127;
constexpr std::size_t MaxFoundPathWithNewWalking = 4095;

// Unless a retry is scheduled: the auto-walk stops, failing with "no way".
void failPath(const LocalPlayerPtr& player)
{
    if(autowalk::retry(player))
        return;
    player->stopAutoWalk();
    raiseObjectEvent(*player, "onAutoWalkFail", Qln::PathFindResultNoWay);
}

void onResult(const LocalPlayerPtr& player, const PathFindResultPtr& result, uint64_t searchId)
{
    AutoWalkState& state = player->autoWalkState();
    // The number outdates a search once walkTo or retry has run again; the destination test also
    // drops answers for a walk whose destination has since been cleared or changed.
    if(searchId != state.searchId || result->destination != state.destination)
        return;
    if(g_extras.debugWalking)
        g_logger.info(stdext::format("Async path search finished with complexity %i/200000", result->complexity));

    if(result->status != Qln::PathFindResultOk) {
        // A first search that fails is final, as its counter is 0. Only after autowalk::retry has
        // raised the counter does a failed search get another, after 300, 400 or 500 ms for
        // counters 1, 2 and 3.
        if(state.retries >= 1 && state.retries <= MaxRetries) {
            const Position destination = result->destination;
            state.retryEvent = g_dispatcher.scheduleEvent("LocalPlayer::autoWalk::<lambda_1>::operator ()",
                                                          [player, destination] { autowalk::walkTo(player, destination, true); },
                                                          state.retries * 100 + RetryDelay);
            ++state.retries;
        } else {
            state.destination = Position();
            raiseObjectEvent(*player, "onAutoWalkFail", result->status);
        }
        return;
    }

    Position start = result->start;
    std::vector<Qln::Direction> path = result->path;
    const Position predicted = player->getPrewalkingPosition(true);
    if(predicted != start) {
        // Steps walked while the search ran come off the front of the path.
        const std::vector<Position> visited = start.pathPositions(path);
        // The index found is the number of steps already taken: at index 2 the first two
        // directions are erased. A position off the path makes the remaining directions useless,
        // hence the failure.
        const auto found = std::find(visited.begin(), visited.end(), predicted);
        if(found == visited.end()) {
            failPath(player);
            return;
        }
        path.erase(path.begin(), path.begin() + (found - visited.begin()));
        start = predicted;
    }
    if(path.empty() && predicted == result->destination) {
        player->stopAutoWalk();
        return;
    }

    const std::size_t limit = g_features.has(feature::NewWalking) ? MaxFoundPathWithNewWalking : MaxFoundPathWithoutNewWalking;
    // Cut only after the walked steps are gone, so the limit counts steps still to be sent.
    // Without NewWalking a 300-step path goes out as 127 steps, and the rest is searched anew from
    // pathEnd.
    if(path.size() > limit)
        path.resize(limit);

    const std::vector<Position> visited = start.pathPositions(path);
    for(const Position& position : visited) {
        // Positions outside the aware range are passed over rather than taken as blocked. Of the
        // others, only the destination may be non-pathable, and it too must be walkable.
        if(!g_map.isAwareOfPosition(position))
            continue;
        const TilePtr tile = g_map.getTile(position);
        if(!tile || !tile->isWalkable(false) || (!tile->isPathable() && position != result->destination)) {
            failPath(player);
            return;
        }
    }

    // No steps are left, yet the player is not at the destination; this ends the walk without a
    // retry.
    if(path.empty()) {
        state.destination = Position();
        raiseObjectEvent(*player, "onAutoWalkFail", result->status);
        return;
    }
    if(visited.back() != result->destination)
        state.pathEnd = visited.back();
    g_game.autoWalk(path, start);
}

} // namespace

bool autowalk::walkTo(const LocalPlayerPtr& player, Position destination, bool retry)
{
    AutoWalkState& state = player->autoWalkState();
    // Raised and cleared before the early return below, so walking to the position the player
    // already has still cancels an earlier search and its retry.
    ++state.searchId;
    state.destination = Position();
    state.pathEnd = Position();
    player->cancelAutoWalkRetry();
    if(!retry)
        state.retries = 0;

    const Position from = player->getPrewalkingPosition(true);
    if(from == destination)
        return true;

    state.destination = destination;
    // The number is captured by value, because state.searchId moves on with later searches and
    // onResult compares the two.
    g_map.findPathAsync(from, destination, [player, searchId = state.searchId](const PathFindResultPtr& result) {
        onResult(player, result, searchId);
    });
    if(!retry)
        player->lockWalk(AutoWalkLock);
    return true;
}

bool autowalk::retry(const LocalPlayerPtr& player)
{
    if(!player->isAutoWalking())
        return false;
    AutoWalkState& state = player->autoWalkState();
    // Makes the answer of a search still under way outdated, so it cannot start a walk beside the
    // scheduled one.
    ++state.searchId;
    if(!g_features.has(feature::NewWalking))
        g_game.stop();
    if(state.retries <= MaxRetries) {
        player->cancelAutoWalkRetry();
        const Position destination = state.destination;
        state.retryEvent = g_dispatcher.scheduleEvent("LocalPlayer::retryAutoWalk", [player, destination] {
            autowalk::walkTo(player, destination, true);
        }, RetryDelay);
        ++state.retries;
        return true;
    }
    state.destination = Position();
    return false;
}

void autowalk::continueAt(const LocalPlayerPtr& player, const Position& position)
{
    AutoWalkState& state = player->autoWalkState();
    if(!player->isAutoWalking() || position != state.pathEnd)
        return;
    player->cancelAutoWalkRetry();
    const Position destination = state.destination;
    // Named as the player's position change that started it always was.
    state.retryEvent = g_dispatcher.scheduleEvent("LocalPlayer::onPositionChange", [player, destination] {
        // Passing false resets the retry counter, so each leg of a long walk has its own retries.
        autowalk::walkTo(player, destination, false);
    }, ContinueDelay);
}
