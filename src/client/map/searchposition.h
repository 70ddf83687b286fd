#pragma once

#include <client/things/position.h>
#include <client/things/qln.h>

#include <array>
#include <cstddef>
#include <cstdint>

// The key of the path searches' node maps: ((x * 8192 + y) * 16 + z), in
// unsigned arithmetic (it does not fit 32 bits).
struct SearchPositionHash
{
    std::size_t operator()(const Position& position) const noexcept
    {
        return static_cast<std::size_t>((uint64_t(uint32_t(position.x)) * 8192u + uint32_t(position.y)) * 16u +
                                        uint16_t(position.z));
    }
};

// The direction of a step by (dx, dy), each -1..1; InvalidDirection for (0, 0).
constexpr Qln::Direction stepDirection(int dx, int dy)
{
    constexpr Qln::Direction table[3][3] = {
        {Qln::NorthWest, Qln::West, Qln::SouthWest},
        {Qln::North, Qln::InvalidDirection, Qln::South},
        {Qln::NorthEast, Qln::East, Qln::SouthEast},
    };
    return table[dx + 1][dy + 1];
}

// The (dx, dy) of a step in the direction; (0, 0) for InvalidDirection.
constexpr std::array<int, 2> stepOffset(Qln::Direction direction)
{
    constexpr std::array<int, 2> table[] = {{0, -1}, {1, 0}, {0, 1},  {-1, 0}, {1, -1},
                                            {1, 1},  {-1, 1}, {-1, -1}, {0, 0}};
    return direction >= Qln::North && direction <= Qln::InvalidDirection ? table[direction] : std::array<int, 2>{0, 0};
}

// Calls visit(dx, dy, neighbour) for the 8 neighbours on the same floor in
// the searches' order: x offset -1 to 1 outer, y offset -1 to 1 inner,
// leaving out negative coordinates.
template<class Visit>
void forEachNeighbour(const Position& position, Visit&& visit)
{
    for(int dx = -1; dx <= 1; ++dx) {
        for(int dy = -1; dy <= 1; ++dy) {
            if(dx == 0 && dy == 0)
                continue;
            const Position neighbour(position.x + dx, position.y + dy, position.z);
            if(neighbour.x < 0 || neighbour.y < 0)
                continue;
            visit(dx, dy, neighbour);
        }
    }
}
