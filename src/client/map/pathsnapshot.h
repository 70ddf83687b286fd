#pragma once

#include <client/things/position.h>

#include <memory>
#include <vector>

// What the asynchronous search knows of one square, copied from the map on
// the processing thread.
struct PathSnapshotEntry
{
    static constexpr float Passable = 10000000.0f;

    float cost;     // of entering the square
    float passable; // Passable or 0
    Position position;
};

using PathSnapshot = std::vector<PathSnapshotEntry>;
using PathSnapshotPtr = std::shared_ptr<const PathSnapshot>;
