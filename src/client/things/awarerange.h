#pragma once

#include <framework/stdext/size.h>

#include <cstdint>

// Tile distances around the central position that the client keeps.
struct AwareRange
{
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t left = 0;

    Size size() const { return Size(left + right + 1, top + bottom + 1); }
};
