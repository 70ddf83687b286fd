/*
 * Checks encodePng by taking its output apart and by reading it back. encode collects the file in
 * a string, and chunksOf cuts it into chunks and checks their CRCs for the layout and splitting
 * tests. The round-trip test sends smooth and noisy pictures from pattern through both decodeApng
 * and LodePNG.
 */
#include <framework/graphics/pngcodec.h>

#include <gtest/gtest.h>
#include <lodepng.h>
#include <zlib.h>

#include <random>
#include <sstream>

namespace {

struct Chunk
{
    std::string type;
    std::string data;
    bool crcValid;
};

uint32_t be32(const std::string& s, size_t at)
{
    // The uint8_t casts stop bytes of 0x80 and up from being sign-extended where char is signed.
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

std::vector<Chunk> chunksOf(const std::string& file)
{
    std::vector<Chunk> chunks;
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    // A chunk is 12 bytes plus its data: length, type and CRC take four each. The CRC covers type
    // and data but not the length.
    for(size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32(file, at);
        const std::string body = file.substr(at + 4, 4 + length);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        chunks.push_back({body.substr(0, 4), body.substr(4), crc == be32(file, at + 8 + length)});
        at += 12 + length;
    }
    return chunks;
}

std::string encode(int w, int h, const std::vector<uint8_t>& pixels)
{
    std::ostringstream out;
    encodePng(out, w, h, 4, pixels.data());
    return out.str();
}

std::vector<uint8_t> pattern(int w, int h, bool noise)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    std::mt19937 rng(7);
    // The smooth value is x * 3 + y * 5 + channel * 60, cut to 8 bits: at width 3, byte 9 is
    // channel 1 of pixel 2, so 6 + 0 + 60 = 66.
    for(size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = noise ? uint8_t(rng()) : uint8_t((i / 4 % w) * 3 + (i / 4 / w) * 5 + i % 4 * 60);
    return pixels;
}

TEST(PngEncoder, OnePixelFileLayout)
{
    const std::vector<Chunk> chunks = chunksOf(encode(1, 1, {10, 20, 30, 40}));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[0].data, std::string("\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 13));
    EXPECT_EQ(chunks[1].type, "IDAT");
    // zlib requires its two header bytes to form a multiple of 31, and 0x085B is 2139 = 31 * 69.
    EXPECT_EQ(chunks[1].data.substr(0, 2), "\x08\x5B");
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());
    for(const Chunk& c : chunks)
        EXPECT_TRUE(c.crcValid) << c.type;
}

// Smooth pictures favour the filtered rows, noise the plain ones; both read back exactly.
TEST(PngEncoder, OutputReadsBackWithBothDecoders)
{
    for(bool noise : {false, true}) {
        for(auto [w, h] : {std::pair{1, 1}, std::pair{3, 5}, std::pair{64, 33}}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << (noise ? " noise" : " smooth"));
            const std::vector<uint8_t> pixels = pattern(w, h, noise);
            const std::string file = encode(w, h, pixels);

            std::istringstream in(file);
            DecodedPng ours;
            ASSERT_EQ(decodeApng(in, ours), 0) << ours.error;
            EXPECT_EQ(ours.pixels, pixels);

            // A mistake shared by encodePng and decodeApng would cancel out, so a second decoder
            // reads the file too.
            std::vector<unsigned char> reference;
            unsigned rw = 0, rh = 0;
            ASSERT_EQ(lodepng::decode(reference, rw, rh, reinterpret_cast<const unsigned char*>(file.data()), file.size()), 0u);
            EXPECT_EQ(std::vector<uint8_t>(reference.begin(), reference.end()), pixels);
        }
    }
}

TEST(PngEncoder, SplitsImageDataIntoChunksOf32768Bytes)
{
    // Noise hardly compresses, so 128 * 128 * 4 = 65536 bytes need more than one chunk.
    const std::vector<Chunk> chunks = chunksOf(encode(128, 128, pattern(128, 128, true)));
    std::vector<size_t> sizes;
    for(const Chunk& c : chunks)
        if(c.type == "IDAT")
            sizes.push_back(c.data.size());
    ASSERT_GE(sizes.size(), 2u);
    for(size_t i = 0; i + 1 < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], 32768u);
    EXPECT_GT(sizes.back(), 0u);
    EXPECT_LE(sizes.back(), 32768u);
}

TEST(PngEncoder, WritesNothingForAnEmptySize)
{
    const std::vector<uint8_t> pixel(4);
    // Zero and negative sides give an empty stream, without even the signature.
    EXPECT_TRUE(encode(0, 5, pixel).empty());
    EXPECT_TRUE(encode(5, -1, pixel).empty());
}

} // namespace
