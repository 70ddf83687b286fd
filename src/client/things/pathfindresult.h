#pragma once

#include "position.h"
#include "qln.h"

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
