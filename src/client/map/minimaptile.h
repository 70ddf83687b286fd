#pragma once

#include <cstdint>

// Flags of a minimap record.
enum MinimapTileFlags : uint8_t {
    MinimapFlagSeen = 1,   // a tile was recorded here
    MinimapFlagNoPath = 2, // path finding must not cross it
    MinimapFlagNoWalk = 4, // it cannot be walked on
    MinimapFlagNoTile = 8, // the square was reported without a tile
};

// What the minimap remembers of one map square: flags, colour, speed (in
// tens of ground speed). A square never recorded reads as the default.
struct MinimapTile
{
    uint8_t flags = 0;
    uint8_t color = 255;
    uint8_t speed = 10;

    bool hasFlag(uint8_t flag) const { return (flags & flag) != 0; }
    bool operator==(const MinimapTile&) const = default;
};
