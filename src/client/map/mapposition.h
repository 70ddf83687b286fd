#pragma once

#include <client/things/position.h>

// A square of the map: x and y 0..65534, z 0..15 (65535 marks an invalid coordinate).
constexpr bool isMapPosition(const Position& position)
{
    return position.x >= 0 && position.x <= 65534 && position.y >= 0 && position.y <= 65534 && position.z >= 0 &&
           position.z <= 15;
}
