#pragma once

#include <client/things/localplayer.h>
#include <client/things/pathfindresult.h>

// The local player's auto-walk: the path search on the worker, its retries,
// and the hand-over of the found steps to the game controller. The state
// stays with the player.
namespace autowalk {

// Always true; searches a path from the predicted position and walks it.
bool walkTo(const LocalPlayerPtr& player, Position destination, bool retry = false);
// Searches again 200 ms from now; false when no auto-walk runs or no retry is left.
bool retry(const LocalPlayerPtr& player);
// The player moved to the position: at the end of a running auto-walk's
// partial path, searches afresh from there 50 ms from now.
void continueAt(const LocalPlayerPtr& player, const Position& position);

} // namespace autowalk
