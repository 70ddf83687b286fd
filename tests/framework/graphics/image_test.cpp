/*
 * Checks Image through its pixel bytes: halving with nextMipmap, drawing QR codes with a border,
 * and loading PNG data held in memory. imageOf packs small hand-made pictures as four bytes a
 * pixel, and pixelAt reads single results back. Expected QR modules come from qrcodegen itself,
 * and PNG bytes from encodePng or the pngfixture builders, so nothing here touches the disk.
 */
#include "pngfixture.h"

#include <framework/graphics/image.h>
#include <framework/graphics/pngcodec.h>

#include <gtest/gtest.h>
#include <qrcodegen.hpp>

#include <sstream>

namespace {

using Pixel = std::vector<uint8_t>;

Pixel pixelAt(const Image& image, int x, int y)
{
    // There is no range check, so x and y have to lie inside the image, which must have four bytes
    // a pixel.
    const uint8_t* p = image.getPixels().data() + (size_t(y) * image.getWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

ImagePtr imageOf(int w, int h, const std::vector<Pixel>& pixels)
{
    std::vector<uint8_t> bytes;
    for(const Pixel& p : pixels)
        bytes.insert(bytes.end(), p.begin(), p.end());
    return ImagePtr(new Image(Size(w, h), 4, bytes.data()));
}

TEST(Image, MipmapChainEndsAtOnePixel)
{
    Image image(Size(8, 8));
    std::vector<Size> sizes;
    while(image.nextMipmap())
        sizes.push_back(image.getSize());
    EXPECT_EQ(sizes, (std::vector<Size>{Size(4, 4), Size(2, 2), Size(1, 1)}));
    // nextMipmap works in place, so the buffer itself has shrunk to one pixel.
    EXPECT_EQ(image.getPixels().size(), 4u);

    // Odd sizes drop the last column and row.
    Image odd(Size(5, 3));
    ASSERT_TRUE(odd.nextMipmap());
    EXPECT_EQ(odd.getSize(), Size(2, 1));
    ASSERT_TRUE(odd.nextMipmap());
    EXPECT_EQ(odd.getSize(), Size(1, 1));
    EXPECT_FALSE(odd.nextMipmap());
}

TEST(Image, MipmapAveragesVisiblePixels)
{
    const Pixel red{255, 0, 0, 255}, faint{0, 255, 0, 10}, light{200, 100, 50, 16};
    // Pixels of very low alpha count for neither colour nor alpha: 16 still counts, 10 does not.
    // In the last case 3 * 255 / 4 gives 191, where adding the faint 10 would give 193, and red
    // stays 255 because colour is divided by the three visible pixels.
    const struct { std::vector<Pixel> quad; Pixel expected; } cases[] = {
        {{{9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}}, {0, 0, 0, 0}},
        {{light, light, light, light}, {200, 100, 50, 16}},
        {{red, red, red, faint}, {255, 0, 0, 191}},
    };
    for(const auto& c : cases) {
        const ImagePtr image = imageOf(2, 2, c.quad);
        ASSERT_TRUE(image->nextMipmap());
        EXPECT_EQ(pixelAt(*image, 0, 0), c.expected);
    }
}

// A one-pixel-wide or -high image averages the pixel pairs along its long side.
TEST(Image, MipmapOfAThinImageAveragesAlongItsLength)
{
    const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
    const ImagePtr column = imageOf(1, 4, {red, blue, red, clear});
    ASSERT_TRUE(column->nextMipmap());
    EXPECT_EQ(column->getSize(), Size(1, 2));
    EXPECT_EQ(pixelAt(*column, 0, 0), (Pixel{127, 0, 127, 255}));
    // Colour is divided by the visible pixels but alpha by both, so red beside clear keeps 255 red
    // with alpha 255 / 2 = 127.
    EXPECT_EQ(pixelAt(*column, 0, 1), (Pixel{255, 0, 0, 127}));

    const ImagePtr row = imageOf(2, 1, {blue, blue});
    ASSERT_TRUE(row->nextMipmap());
    EXPECT_EQ(pixelAt(*row, 0, 0), blue);
}

TEST(Image, QrCodeWithBorder)
{
    const ImagePtr image = Image::fromQRCode("abc", 1);
    ASSERT_TRUE(image);
    // "abc" fits the smallest QR code, 21 modules a side, and the border adds one on each side.
    ASSERT_EQ(image->getSize(), Size(23, 23));
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText("abc", qrcodegen::QrCode::Ecc::HIGH);
    const Pixel white{255, 255, 255, 255}, black{0, 0, 0, 255};
    for(int y = 0; y < 23; ++y)
        for(int x = 0; x < 23; ++x) {
            const bool ring = x == 0 || y == 0 || x == 22 || y == 22;
            const bool dark = !ring && code.getModule(x - 1, y - 1);
            ASSERT_EQ(pixelAt(*image, x, y), dark ? black : white) << x << "," << y;
        }
    // The finder pattern's corner module is dark.
    EXPECT_EQ(pixelAt(*image, 1, 1), black);
}

TEST(Image, QrCodeOfTooLongATextIsNone)
{
    EXPECT_FALSE(Image::fromQRCode(std::string(4000, 'x'), 2));
}

// The border comes from scripts: one that would need gigabytes, overflow the
// side or leave no pixel gives no image instead of failing the allocation.
TEST(Image, QrCodeBorderOutsideAnyTextureIsNone)
{
    EXPECT_FALSE(Image::fromQRCode("abc", 1000000));
    EXPECT_FALSE(Image::fromQRCode("abc", 2147483647));
    // 21 - 2 * 11 is -1, so no pixel is left. The widest border below gives 21 + 2 * 2037 = 4095.
    EXPECT_FALSE(Image::fromQRCode("abc", -11));
    const ImagePtr widest = Image::fromQRCode("abc", (4096 - 21) / 2);
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->getSize(), Size(4095, 4095));
}

TEST(Image, LoadsTheFirstSlotOfPngData)
{
    const std::vector<uint8_t> pixels{1, 2, 3, 4, 5, 6, 7, 8};
    std::ostringstream out;
    encodePng(out, 2, 1, 4, pixels.data());
    const std::string file = out.str();
    const ImagePtr image = Image::loadPng(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(2, 1));
    EXPECT_EQ(image->getBpp(), 4);
    EXPECT_EQ(image->getPixels(), pixels);

    EXPECT_FALSE(Image::loadPng(reinterpret_cast<const uint8_t*>("nope"), 4));
}

TEST(Image, AnAnimationLoadsAsItsFirstFrame)
{
    using namespace pngfixture;
    // The frame control ahead of idat makes the default image the first frame. fctl and fdat share
    // one sequence count, in which idat takes no part.
    const std::string apng = file({ihdr(1, 1, 8, 6), actl(2, 0), fctl(0, 1, 1, 0, 0, 1, 10, 0, 0), idat({rgba(9, 8, 7, 255)}),
                                   fctl(1, 1, 1, 0, 0, 1, 10, 0, 0), fdat(2, {rgba(1, 1, 1, 255)}), iend()});
    const ImagePtr image = Image::loadPng(reinterpret_cast<const uint8_t*>(apng.data()), apng.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getPixels(), (std::vector<uint8_t>{9, 8, 7, 255}));
}

} // namespace
