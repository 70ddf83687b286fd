#pragma once

#include <client/things/position.h>
#include <client/things/qln.h>

#include <cstdint>
#include <memory>
#include <vector>

// The outcome of an asynchronous path search: plain data, shared between the
// worker that fills it and the callback that reads it.
struct PathFindResult
{
    Qln::PathFindResult status = Qln::PathFindResultNoWay;
    std::vector<Qln::Direction> path;
    int32_t complexity = 0; // entries taken from the open list
    Position start;
    Position destination;
};

using PathFindResultPtr = std::shared_ptr<PathFindResult>;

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
