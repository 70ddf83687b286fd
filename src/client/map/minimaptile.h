#pragma once

#include <cstdint>

enum MinimapTileFlags : uint8_t
{
    MinimapFlagSeen = 1,
    MinimapFlagNoPath = 2,
    MinimapFlagNoWalk = 4,
    MinimapFlagNoTile = 8,
};

// What the minimap knows of one map square; also the 3-byte unit of the VKMM
// block data (flags, colour, speed). The defaults describe an unseen square.
struct MinimapTile
{
    uint8_t flags = 0;
    // 8-bit minimap colour; 255 is none.
    uint8_t color = 255;
    // Ground speed / 10, rounded up, at most 255.
    uint8_t speed = 10;

    bool hasFlag(uint8_t flag) const { return (flags & flag) == flag; }
    bool operator==(const MinimapTile&) const = default;
};

static_assert(sizeof(MinimapTile) == 3);
