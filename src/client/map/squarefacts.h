#pragma once

#include <cstdint>

// Which tiles a square query reads: only where the map is aware of the
// square, or wherever the map holds one. Elsewhere it reads the minimap.
enum class SquareTiles : uint8_t { WhereAware, WhereHeld };

// What the map knows of a square for walking (Map::squareFacts): its tile's
// answers, or what the minimap remembers of it.
struct SquareFacts
{
    // A tile; an aware square without one; a minimap record.
    enum Source : uint8_t { Tile, NoTile, Record };

    Source source = NoTile;
    bool seen = true;     // a tile or an aware square; a record marked seen, not pathable or not walkable
    bool walkable = false; // creatures counting; a record: not marked not walkable
    bool walkableIgnoringCreatures = false;
    bool pathable = false;    // a record: not marked not pathable
    bool hasCreature = false; // a tile's
    uint16_t speed = 100;     // the ground speed; a record's speed times 10

    bool walkableWith(bool ignoreCreatures) const { return ignoreCreatures ? walkableIgnoringCreatures : walkable; }
};
