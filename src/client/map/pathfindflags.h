#pragma once

// What findPath lets through, as a bit set.
enum PathFindFlags : int {
    PathFindAllowNotSeenTiles = 1, // unseen squares may be crossed (and the goal may be unseen)
    PathFindAllowCreatures = 2,    // tiles with creatures do not block
    PathFindAllowNonPathable = 4,  // tiles that are not pathable do not block
    PathFindAllowNonWalkable = 8,  // tiles that are not walkable do not block
    PathFindIgnoreCreatures = 16,  // creatures count neither for walkability nor as blockers
};
