#pragma once

#include <client/things/position.h>

#include <cstdint>

// The coordinate that marks an invalid one: every square lies below it.
constexpr int32_t LastCoordinate = 65535;

// A square of the map: x and y 0..65534, z 0..15.
constexpr bool isMapPosition(const Position& position)
{
    return position.x >= 0 && position.x < LastCoordinate && position.y >= 0 && position.y < LastCoordinate &&
           position.z >= 0 && position.z <= 15;
}
