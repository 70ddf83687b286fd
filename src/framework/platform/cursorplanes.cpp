/*
 * Compares each pixel's four bytes as one 32-bit value and records the result as one bit in one of
 * the two planes.
 */
#include "cursorplanes.h"

#include <cstring>

CursorPlanes makeCursorPlanes(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    const int pixels = width * height;
    CursorPlanes planes;
    // Rounds up to whole bytes: 10 pixels need (10 + 7) / 8 = 2.
    planes.andPlane.assign((pixels + 7) / 8, 0);
    planes.xorPlane.assign((pixels + 7) / 8, 0);
    for(int i = 0; i < pixels && static_cast<std::size_t>(i) * 4 + 4 <= rgba.size(); ++i) {
        std::uint32_t value;
        std::memcpy(&value, &rgba[static_cast<std::size_t>(i) * 4], 4);
        const std::uint8_t mask = 128 >> (i % 8);
        if(value == 0xffffffffu)
            planes.xorPlane[i / 8] |= mask;
        else if(value == 0)
            planes.andPlane[i / 8] |= mask;
    }
    return planes;
}
