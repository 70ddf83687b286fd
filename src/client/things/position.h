#pragma once

#include "qln.h"

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <vector>

// A map coordinate, passed by value. (65535, 65535, 255) is the invalid
// position; x = 65535 addresses the local player's inventory and containers.
class Position
{
public:
    constexpr Position() = default;
    constexpr Position(int32_t px, int32_t py, int16_t pz) : x(px), y(py), z(pz) {}

    // (65535, slot, 0)
    static constexpr Position inventoryPosition(int slot) { return Position(65535, slot, 0); }
    // (65535, 0x40 | low 16 bits of the id, low 8 bits of the slot)
    static constexpr Position containerPosition(int32_t containerId, int32_t slot)
    {
        return Position(65535, 0x40 | (containerId & 0xFFFF), static_cast<int16_t>(slot & 0xFF));
    }

    constexpr bool isValid() const { return !(x == 65535 && y == 65535 && z == 255); }
    constexpr bool operator==(const Position&) const = default;
    // x, then y, then z: the key order of maps by position.
    constexpr auto operator<=>(const Position&) const = default;

    // One step away; directions from InvalidDirection up give the position itself.
    Position neighbour(Qln::Direction direction) const;
    // The start and every position after each step; empty from the invalid position.
    std::vector<Position> pathPositions(const std::vector<Qln::Direction>& directions) const;

    // One floor up (x + 1, y + 1, z - 1) or down (x - 1, y - 1, z + 1), in
    // place, only when the result stays on the map; false when it did not move.
    bool projectedUp() { return projectTo(1); }
    bool projectedDown() { return projectTo(-1); }

    int32_t x = 65535;
    int32_t y = 65535;
    int16_t z = 255;

private:
    // Moves by (delta, delta, -delta) when the result is a map position.
    bool projectTo(int delta);
};

// Radians in [0, 2pi) from `from` to `to`, north being pi/2; -1 for the same x and y.
float getAngleFromPos(const Position& from, const Position& to);
// The compass sector of that angle; East for the same x and y.
Qln::Direction getDirectionFromPos(const Position& from, const Position& to);
// The sector of an angle in degrees, each sector including its lower bound.
Qln::Direction getDirectionFromDegrees(float degrees);

// "x y z"
std::ostream& operator<<(std::ostream& out, const Position& position);
