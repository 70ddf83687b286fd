/*
 * Feeds PNG and APNG bytes to decodeApng and checks the pixels, delays and error text it leaves in
 * DecodedPng. Still images in many formats are written by LodePNG and compared with its own
 * reading, while animations and broken files are put together from pngfixture chunks. The result
 * holds whole RGBA canvases, called slots: a still image fills slot 0, and animation frames start
 * at slot 1. Files that must succeed go through decode; refusals call decodeApng directly and
 * expect -1.
 */
#include "pngfixture.h"

#include <framework/graphics/pngcodec.h>

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <random>
#include <sstream>

using namespace pngfixture;

namespace {

DecodedPng decode(const std::string& bytes, int expected = 0)
{
    std::istringstream in(bytes);
    DecodedPng result;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns one. A wrong result marks the test as failed but lets it go on.
    EXPECT_EQ(decodeApng(in, result), expected) << result.error;
    return result;
}

std::vector<uint8_t> pixelAt(const DecodedPng& png, uint32_t slot, uint32_t x, uint32_t y)
{
    const uint8_t* p = png.slot(slot) + (size_t(y) * png.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::vector<uint8_t> px(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }

struct Format
{
    LodePNGColorType type;
    unsigned depth;
    bool withKey;
    bool interlaced = false;
};

class LodePngCrossCheck : public testing::TestWithParam<Format> {};

// Every colour type and bit depth, written by LodePNG from random samples, decodes to what LodePNG reads.
TEST_P(LodePngCrossCheck, DecodesLikeReference)
{
    const Format format = GetParam();
    // Thirteen is no multiple of 8, so rows of 1, 2 or 4 bits a sample end partway through a byte:
    // at 1 bit a PNG row takes 2 bytes with 3 bits left over.
    const unsigned w = 13, h = 7;
    lodepng::State state;
    // With auto_convert on, LodePNG would choose a colour type of its own and the format under
    // test might not reach the decoder.
    state.encoder.auto_convert = 0;
    state.info_raw.colortype = state.info_png.color.colortype = format.type;
    state.info_raw.bitdepth = state.info_png.color.bitdepth = format.depth;
    state.info_png.interlace_method = format.interlaced ? 1 : 0;
    std::mt19937 rng(format.type * 100 + format.depth);
    if(format.type == LCT_PALETTE) {
        // The encoder needs the same palette for its input and its output. Filling all 2^depth
        // entries makes each random index valid, and every third entry is half transparent.
        for(LodePNGColorMode* mode : {&state.info_raw, &state.info_png.color})
            for(unsigned i = 0; i < (1u << format.depth); ++i)
                lodepng_palette_add(mode, uint8_t(i * 37), uint8_t(i * 91), uint8_t(255 - i), uint8_t(i % 3 == 0 ? 128 : 255));
    }
    // raw is packed without padding between rows, so its size comes from LodePNG: 13 * 7 one-bit
    // samples take 12 bytes.
    const size_t bytes = lodepng_get_raw_size(w, h, &state.info_raw);
    std::vector<unsigned char> raw(bytes);
    for(auto& b : raw)
        b = uint8_t(rng());
    if(format.withKey) {
        // Key the value of the first sample(s) so that some pixels are transparent.
        for(LodePNGColorMode* mode : {&state.info_raw, &state.info_png.color}) {
            mode->key_defined = 1;
            // How the first sample is read depends on the depth. With 16 bits it is two bytes,
            // high byte first, so 0x12 and 0x34 make 0x1234. Below 8 bits it sits in the top bits
            // of raw[0]: at depth 2, 0xB4 >> 6 gives key 2.
            if(format.depth == 16) {
                mode->key_r = mode->key_g = mode->key_b = unsigned(raw[0] << 8 | raw[1]);
                if(format.type == LCT_RGB) {
                    mode->key_g = unsigned(raw[2] << 8 | raw[3]);
                    mode->key_b = unsigned(raw[4] << 8 | raw[5]);
                }
            } else if(format.depth == 8) {
                mode->key_r = mode->key_g = mode->key_b = raw[0];
                if(format.type == LCT_RGB) {
                    mode->key_g = raw[1];
                    mode->key_b = raw[2];
                }
            } else
                mode->key_r = mode->key_g = mode->key_b = raw[0] >> (8 - format.depth);
        }
    }
    std::vector<unsigned char> encoded;
    ASSERT_EQ(lodepng::encode(encoded, raw, w, h, state), 0u);

    std::vector<unsigned char> reference;
    unsigned rw = 0, rh = 0;
    ASSERT_EQ(lodepng::decode(reference, rw, rh, encoded), 0u);

    const DecodedPng png = decode(std::string(encoded.begin(), encoded.end()));
    ASSERT_EQ(png.width, w);
    ASSERT_EQ(png.height, h);
    EXPECT_EQ(png.frameCount, 1u);
    EXPECT_EQ(png.firstFrame, 0u);
    EXPECT_TRUE(png.delays.empty());
    ASSERT_EQ(png.pixels.size(), size_t(w) * h * 4);
    EXPECT_EQ(png.pixels, std::vector<uint8_t>(reference.begin(), reference.end()));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, LodePngCrossCheck,
    testing::Values(Format{LCT_GREY, 1, false}, Format{LCT_GREY, 2, false}, Format{LCT_GREY, 4, false},
                    Format{LCT_GREY, 8, false}, Format{LCT_GREY, 16, false}, Format{LCT_GREY, 8, true},
                    Format{LCT_GREY, 2, true}, Format{LCT_RGB, 8, false}, Format{LCT_RGB, 16, false},
                    Format{LCT_RGB, 8, true}, Format{LCT_RGB, 16, true}, Format{LCT_PALETTE, 1, false},
                    Format{LCT_PALETTE, 2, false}, Format{LCT_PALETTE, 4, false}, Format{LCT_PALETTE, 8, false},
                    Format{LCT_GREY_ALPHA, 8, false}, Format{LCT_GREY_ALPHA, 16, false},
                    Format{LCT_RGBA, 8, false}, Format{LCT_RGBA, 16, false},
                    // Interlaced images are put together from their seven passes.
                    Format{LCT_GREY, 1, false, true}, Format{LCT_PALETTE, 4, false, true},
                    Format{LCT_RGB, 16, true, true}, Format{LCT_RGBA, 8, false, true}, Format{LCT_GREY_ALPHA, 8, false, true}));

// Small interlaced images leave some of the seven passes empty.
TEST(PngDecoder, InterlacedImagesWithEmptyPasses)
{
    // At 1x1 only the first pass has a pixel. One row leaves passes 3, 5 and 7 empty and one
    // column leaves 2, 4 and 6 empty. An empty pass has no bytes in the stream, not even a filter
    // byte, so reading one would shift the passes behind it.
    for(auto [w, h] : {std::pair{1u, 1u}, std::pair{2u, 3u}, std::pair{9u, 1u}, std::pair{1u, 10u}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<unsigned char> pixels(size_t(w) * h * 4);
        for(size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 29 + 3);
        lodepng::State state;
        state.encoder.auto_convert = 0;
        state.info_png.interlace_method = 1;
        std::vector<unsigned char> encoded;
        ASSERT_EQ(lodepng::encode(encoded, pixels, w, h, state), 0u);
        const DecodedPng png = decode(std::string(encoded.begin(), encoded.end()));
        EXPECT_EQ(png.pixels, std::vector<uint8_t>(pixels.begin(), pixels.end()));
    }
}

TEST(PngDecoder, SixteenBitGreyKeyComparesTheWholeSample)
{
    // Both samples have high byte 1 and so the same 8-bit grey, but only 0x0100 equals the key.
    // Comparing after the cut to 8 bits would make both transparent.
    const std::string file = pngfixture::file({ihdr(2, 1, 16, 0), chunk("tRNS", be16(0x0100)),
                                               idat({be16(0x0100) + be16(0x01FF)}), iend()});
    const DecodedPng png = decode(file);
    EXPECT_EQ(pixelAt(png, 0, 0, 0), px(1, 1, 1, 0));
    EXPECT_EQ(pixelAt(png, 0, 1, 0), px(1, 1, 1, 255));
}

TEST(PngDecoder, SkipsAncillaryChunksAndStopsAtATypeThatIsNotLetters)
{
    const std::string red = rgba(255, 0, 0, 255);
    // The explicit length 10 keeps the zero byte inside the text chunk. The digit in ab1c ends the
    // reading without an error, so the blue image data behind it is not used.
    const DecodedPng png = decode(pngfixture::file({ihdr(1, 1, 8, 6), chunk("gAMA", be32(45455)),
                                                    chunk("tEXt", std::string("Comment\0hi", 10)), idat({red}),
                                                    chunk("ab1c", "xx"), idat({rgba(0, 0, 255, 255)}), iend()}));
    EXPECT_EQ(pixelAt(png, 0, 0, 0), px(255, 0, 0, 255));
}

TEST(PngDecoder, DataCutOffBeforeTheEndStillDecodes)
{
    // There is no iend here, but both rows are complete, which is enough. Colour type 2 has no
    // alpha, hence the 255 below.
    std::string file = pngfixture::file({ihdr(2, 2, 8, 2), idat({"\x10\x20\x30\x40\x50\x60", "\x01\x02\x03\x04\x05\x06"})});
    const DecodedPng png = decode(file);
    EXPECT_EQ(pixelAt(png, 0, 1, 1), px(4, 5, 6, 255));
}

// An APNG whose first frame control precedes the image data: the default image is the first frame.
std::string threeFrameAnimation()
{
    const std::string opaqueRed = rgba(255, 0, 0, 255), clear = rgba(0, 0, 0, 0);
    const std::string halfBlue = rgba(0, 0, 200, 128);
    return pngfixture::file({
        ihdr(2, 2, 8, 6), actl(3, 7),
        // Asks for over blending and "previous" disposal: the first frame uses source and "background".
        fctl(0, 2, 2, 0, 0, 1, 0, 2, 1), idat({opaqueRed + clear, opaqueRed + opaqueRed}),
        // Half-transparent blue over the right column, blended over the (cleared) canvas.
        fctl(1, 1, 2, 1, 0, 1, 10, 0, 1), fdat(2, {halfBlue, halfBlue}),
        fctl(3, 1, 1, 0, 1, 70, 1, 0, 1), fdat(4, {halfBlue}),
        iend()});
}

TEST(PngDecoder, AnimationFramesDisposalBlendingAndDelays)
{
    const DecodedPng png = decode(threeFrameAnimation());
    EXPECT_EQ(png.frameCount, 3u);
    EXPECT_EQ(png.playCount, 7u);
    // The default image is itself the first frame, so slot 0 stays blank and three frames take
    // four slots.
    EXPECT_EQ(png.firstFrame, 1u);
    ASSERT_EQ(png.pixels.size(), 4u * 2 * 2 * 4);
    // Delays are milliseconds. A denominator of 0 counts as 100, so 1/0 gives 10, and 1/10 gives
    // 100. 70/1 is 70000, which leaves 70000 - 65536 = 4464 in 16 bits.
    EXPECT_EQ(png.delays, (std::vector<uint16_t>{10, 100, 4464}));
    for(uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(pixelAt(png, 0, i % 2, i / 2), px(0, 0, 0, 0));

    EXPECT_EQ(pixelAt(png, 1, 0, 0), px(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(png, 1, 1, 0), px(0, 0, 0, 0));
    EXPECT_EQ(pixelAt(png, 1, 1, 1), px(255, 0, 0, 255));

    // Frame 1 was disposed to the background, so frame 2 starts from a clear canvas.
    EXPECT_EQ(pixelAt(png, 2, 0, 0), px(0, 0, 0, 0));
    EXPECT_EQ(pixelAt(png, 2, 1, 0), px(0, 0, 200, 128));
    EXPECT_EQ(pixelAt(png, 2, 1, 1), px(0, 0, 200, 128));

    // Frame 3 keeps frame 2 (dispose none) and blends over its transparent bottom-left.
    EXPECT_EQ(pixelAt(png, 3, 0, 1), px(0, 0, 200, 128));
    EXPECT_EQ(pixelAt(png, 3, 1, 1), px(0, 0, 200, 128));
    EXPECT_EQ(pixelAt(png, 3, 0, 0), px(0, 0, 0, 0));
}

TEST(PngDecoder, OverBlendingCompositesPaletteAlpha)
{
    const std::string red = rgba(255, 0, 0, 255);
    // The length argument keeps the zero bytes of the palette. The second frame lays entry 1, 00
    // 50 A0 with alpha 0x80, over opaque red.
    const std::string file = pngfixture::file({
        ihdr(1, 1, 8, 3), chunk("PLTE", std::string("\xFF\x00\x00\x00\x50\xA0", 6)), chunk("tRNS", std::string("\xFF\x80", 2)),
        actl(2, 0), fctl(0, 1, 1, 0, 0, 1, 100, 0, 0), idat({std::string(1, '\0')}),
        fctl(1, 1, 1, 0, 0, 1, 100, 0, 1), fdat(2, {std::string(1, '\1')}), iend()});
    const DecodedPng png = decode(file);
    EXPECT_EQ(pixelAt(png, 1, 0, 0), px(255, 0, 0, 255));
    // Dividing once at the end, by 255 * 255 = 65025, rounds down only once. Red becomes 127,
    // green 128 * 80 / 255 = 40 and blue 128 * 160 / 255 = 80.
    const auto blend = [](unsigned c, unsigned d) { return uint8_t((128 * 255 * c + 127 * 255 * d) / 65025); };
    EXPECT_EQ(pixelAt(png, 2, 0, 0), px(blend(0x00, 255), blend(0x50, 0), blend(0xA0, 0), 255));
}

TEST(PngDecoder, DisposeToPreviousRestoresTheCanvas)
{
    const std::string green = rgba(0, 255, 0, 255), blue = rgba(0, 0, 255, 255);
    // The second frame paints the right pixel blue and asks for disposal 2, previous. Slot 2 still
    // shows the blue, since disposal takes effect before the next frame is drawn, and in slot 3
    // that pixel is green again.
    const std::string file = pngfixture::file({
        ihdr(2, 1, 8, 6), actl(3, 0), fctl(0, 2, 1, 0, 0, 1, 100, 0, 0), idat({green + green}),
        fctl(1, 1, 1, 1, 0, 1, 100, 2, 0), fdat(2, {blue}),
        fctl(3, 1, 1, 0, 0, 1, 100, 0, 0), fdat(4, {blue}), iend()});
    const DecodedPng png = decode(file);
    EXPECT_EQ(pixelAt(png, 2, 1, 0), px(0, 0, 255, 255));
    EXPECT_EQ(pixelAt(png, 3, 0, 0), px(0, 0, 255, 255));
    EXPECT_EQ(pixelAt(png, 3, 1, 0), px(0, 255, 0, 255));
}

TEST(PngDecoder, RefusesBrokenFilesWithAReason)
{
    const std::string row = rgba(1, 2, 3, 4);
    const std::string header = ihdr(1, 1, 8, 6);
    // The builders compute correct checksums, so these files are refused for their content.
    // Several cases would wrap in 32 bits: 65536 * 65536 pixels and offset 0xFFFFFFFF plus width 1
    // both become 0, and 256 * 256 * 4 bytes times 0x10000 frames is 2^34. The two bytes of fdAT
    // are shorter than its sequence number.
    const struct { const char* name; std::string bytes; } cases[] = {
        {"empty", ""},
        {"short signature", "\x89PNG"},
        {"wrong signature", pngfixture::file({header, idat({row}), iend()}).replace(1, 1, "X")},
        {"first chunk not header", pngfixture::file({idat({row}), header, iend()})},
        {"bad header length", pngfixture::file({chunk("IHDR", std::string(12, '\1')), idat({row}), iend()})},
        {"bad depth", pngfixture::file({ihdr(1, 1, 3, 6), idat({row}), iend()})},
        {"bad colour type", pngfixture::file({ihdr(1, 1, 8, 5), idat({row}), iend()})},
        {"zero width", pngfixture::file({ihdr(0, 1, 8, 6), idat({""}), iend()})},
        {"huge canvas", pngfixture::file({ihdr(65536, 65536, 8, 6), idat({row}), iend()})},
        {"huge row", pngfixture::file({ihdr(0xFFFFFFFF, 1, 16, 6), idat({row}), iend()})},
        {"no image data", pngfixture::file({header, iend()})},
        {"header only", pngfixture::file({header})},
        {"frame before animation", pngfixture::file({header, fctl(0, 1, 1, 0, 0, 1, 1, 0, 0), idat({row}), iend()})},
        {"too many frames", pngfixture::file({header, actl(1, 0), fctl(0, 1, 1, 0, 0, 1, 1, 0, 0), idat({row}),
                                              fctl(1, 1, 1, 0, 0, 1, 1, 0, 0), fdat(2, {row}), iend()})},
        {"frame outside canvas", pngfixture::file({header, actl(1, 0), fctl(0, 1, 1, 1, 0, 1, 1, 0, 0), idat({row}), iend()})},
        {"frame offset overflow", pngfixture::file({header, actl(1, 0), fctl(0, 1, 1, 0xFFFFFFFF, 0, 1, 1, 0, 0), idat({row}), iend()})},
        {"short frame data", pngfixture::file({header, actl(1, 0), fctl(0, 1, 1, 0, 0, 1, 1, 0, 0), chunk("fdAT", "ab"), iend()})},
        {"frame count overflow", pngfixture::file({ihdr(256, 256, 8, 6), actl(0x10000, 0), idat({row}), iend()})},
        {"animation after frame", pngfixture::file({header, actl(2, 0), fctl(0, 1, 1, 0, 0, 1, 1, 0, 0), actl(9, 0), idat({row}), iend()})},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.bytes);
        DecodedPng result;
        EXPECT_EQ(decodeApng(in, result), -1);
        EXPECT_FALSE(result.error.empty());
        EXPECT_TRUE(result.pixels.empty());
        EXPECT_TRUE(result.delays.empty());
    }
}

// Canvases (times their frames) beyond a texture of the largest side are
// refused from their header alone; everything up to that size decodes.
TEST(PngDecoder, RefusesImagesNoTextureCouldHold)
{
    const std::string row = rgba(1, 2, 3, 4);
    const auto refusal = [](const std::string& bytes) {
        std::istringstream in(bytes);
        DecodedPng result;
        EXPECT_EQ(decodeApng(in, result), -1);
        EXPECT_TRUE(result.pixels.empty());
        return result.error;
    };
    // Without GL the limit is the build setting's, below these two.
    EXPECT_EQ(refusal(pngfixture::file({ihdr(16384, 16384, 8, 6), idat({row}), iend()})), "canvas too large");
    EXPECT_EQ(refusal(pngfixture::file({ihdr(512, 512, 8, 6), actl(1023, 0), idat({row}), iend()})),
              "too many frames for the canvas");

    // The limit is shared by the whole process, so the test has to put it back at the end.
    const uint64_t saved = pngMaxImageBytes();
    setPngMaxTextureSize(2); // 16 bytes: four pixels
    EXPECT_EQ(pngMaxImageBytes(), 16u);
    EXPECT_EQ(decode(pngfixture::file({ihdr(2, 2, 8, 6), idat({row + row, row + row}), iend()})).pixels.size(), 16u);
    // Four pixels in a row are wider than the side of 2 but still 16 bytes: the total counts, not
    // the single sides.
    EXPECT_EQ(decode(pngfixture::file({ihdr(4, 1, 8, 6), idat({row + row + row + row}), iend()})).pixels.size(), 16u);
    EXPECT_EQ(refusal(pngfixture::file({ihdr(5, 1, 8, 6), idat({row}), iend()})), "canvas too large");
    // Four frames of 4 bytes just fit; the extra slot 0 is not counted against the limit.
    EXPECT_EQ(decode(pngfixture::file({ihdr(1, 1, 8, 6), actl(4, 0), idat({row}), iend()})).frameCount, 4u);
    EXPECT_EQ(refusal(pngfixture::file({ihdr(1, 1, 8, 6), actl(5, 0), idat({row}), iend()})), "too many frames for the canvas");
    setPngMaxTextureSize(0); // ignored
    EXPECT_EQ(pngMaxImageBytes(), 16u);
    // The limit is side * side * 4, so the root of a quarter of it gives the side back. lround
    // guards against a root just below the whole number.
    setPngMaxTextureSize(int(std::lround(std::sqrt(double(saved / 4)))));
    EXPECT_EQ(pngMaxImageBytes(), saved);
}

TEST(PngDecoder, AnnouncedFramesWithoutControlChunksHaveZeroDelays)
{
    const DecodedPng png = decode(pngfixture::file({ihdr(1, 1, 8, 6), actl(3, 0), fctl(0, 1, 1, 0, 0, 5, 100, 0, 0),
                                                    idat({rgba(1, 2, 3, 4)}), iend()}));
    // 5/100 s is 50 ms. The two frames without an fctl still get a delay entry and a slot, so the
    // buffer holds 3 + 1 pixels.
    EXPECT_EQ(png.delays, (std::vector<uint16_t>{50, 0, 0}));
    EXPECT_EQ(png.pixels.size(), 4u * 4);
}

} // namespace
