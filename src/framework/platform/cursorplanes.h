#pragma once

#include <cstdint>
#include <vector>

// A two-colour cursor as two bit planes of one bit per pixel in row order
// (bit i in byte i / 8 under the mask 128 >> (i % 8)). Fully transparent
// black pixels set the AND plane (see-through), opaque white ones set the
// XOR plane (white); every other pixel sets neither and shows black.
struct CursorPlanes
{
    std::vector<std::uint8_t> andPlane;
    std::vector<std::uint8_t> xorPlane;

    bool transparentAt(int index) const { return bit(andPlane, index); }
    bool whiteAt(int index) const { return bit(xorPlane, index); }

private:
    static bool bit(const std::vector<std::uint8_t>& plane, int index)
    {
        return plane[index / 8] & (128 >> (index % 8));
    }
};

CursorPlanes makeCursorPlanes(const std::vector<std::uint8_t>& rgba, int width, int height);
