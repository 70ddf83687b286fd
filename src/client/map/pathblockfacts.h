#pragma once

#include <array>
#include <cstdint>

// A tile block's squares as findPath reads them, packed: each read from its
// tile on first use and kept until the tile or the slot changes. 0 while not
// read; the low 16 bits hold the ground speed.
struct PathBlockFacts
{
    static constexpr uint32_t Side = 32;
    static constexpr uint32_t Read = 1u << 31, HasTile = 1u << 30, Walkable = 1u << 16,
                              WalkableIgnoringCreatures = 1u << 17, Pathable = 1u << 18, HasCreature = 1u << 19,
                              GroundSpeed = 0xFFFF;

    std::array<uint32_t, Side * Side> squares{};
    uint64_t epoch = 0; // the pathfacts count the squares were read at
};
