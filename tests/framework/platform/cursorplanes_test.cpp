#include <framework/platform/cursorplanes.h>

#include <gtest/gtest.h>

TEST(CursorPlanes, WhiteAndClearPixelsAreKeptEveryOtherPixelIsBlack)
{
    // 16 pixels: the kinds at the start, then black filler; one bit plane byte covers 8 pixels.
    std::vector<std::uint8_t> rgba(16 * 4, 0x40);
    auto set = [&rgba](int i, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        rgba[i * 4] = r; rgba[i * 4 + 1] = g; rgba[i * 4 + 2] = b; rgba[i * 4 + 3] = a;
    };
    set(0, 255, 255, 255, 255); // opaque white
    set(1, 0, 0, 0, 0);         // fully transparent
    set(2, 255, 0, 0, 128);     // half-transparent red
    set(3, 0, 0, 0, 255);       // opaque black
    set(4, 255, 255, 255, 0);   // transparent white
    set(9, 0, 0, 0, 0);

    const CursorPlanes planes = makeCursorPlanes(rgba, 4, 4);
    ASSERT_EQ(planes.andPlane.size(), 2u);
    EXPECT_EQ(planes.xorPlane[0], 0x80);
    EXPECT_EQ(planes.andPlane[0], 0x40);
    EXPECT_EQ(planes.andPlane[1], 0x40);
    for(int i : {2, 3, 4}) {
        EXPECT_FALSE(planes.whiteAt(i)) << i;
        EXPECT_FALSE(planes.transparentAt(i)) << i;
    }
}
