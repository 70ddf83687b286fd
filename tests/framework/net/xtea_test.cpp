/*
 * Runs the XTEA cipher over byte buffers and compares the bytes with known answers. The vectors
 * are kept as words and go through one helper that lays them out as bytes, so the byte order is
 * checked together with the arithmetic.
 */
#include <framework/net/xtea.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Known answers of the cipher, written as words (v0 first).
struct Vector
{
    xtea::Key key;
    uint32_t plain[2];
    uint32_t cipher[2];
};

const xtea::Key countingKey = {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
const Vector vectors[] = {
    {countingKey, {0x41424344, 0x45464748}, {0x497DF3D0, 0x72612CB5}},
    {countingKey, {0x41414141, 0x41414141}, {0xE78F2D13, 0x744341D8}},
    {countingKey, {0x5A5B6E27, 0x8948D77F}, {0x41414141, 0x41414141}},
    {{0, 0, 0, 0}, {0x41424344, 0x45464748}, {0xA0390589, 0xF8B8EFA5}},
    {{0, 0, 0, 0}, {0x41414141, 0x41414141}, {0xED23375A, 0x821A8C2D}},
    {{0, 0, 0, 0}, {0x70E1225D, 0x6E4E7655}, {0x41414141, 0x41414141}},
};

// Lays each word out lowest byte first on any host: 0x41424344 becomes 44 43 42 41.
void store(uint8_t* bytes, const uint32_t words[2])
{
    for(int w = 0; w < 2; ++w)
        for(int i = 0; i < 4; ++i)
            bytes[w * 4 + i] = static_cast<uint8_t>(words[w] >> (8 * i));
}

TEST(Xtea, KnownAnswersBothWaysOnLittleEndianWords)
{
    for(const Vector& v : vectors) {
        uint8_t block[8], expected[8];
        store(block, v.plain);
        store(expected, v.cipher);
        xtea::encipher(block, 8, v.key);
        EXPECT_EQ(std::memcmp(block, expected, 8), 0) << std::hex << v.plain[0];
        // The block now holds the cipher's own output, so this must lead back to the plain bytes.
        xtea::decipher(block, 8, v.key);
        uint8_t plain[8];
        store(plain, v.plain);
        EXPECT_EQ(std::memcmp(block, plain, 8), 0);
    }
}

TEST(Xtea, BlocksAreIndependentAndAPartialTailIsLeft)
{
    // Twenty bytes make two whole blocks and a tail of four, which holds its own indices 16 to 19.
    uint8_t data[20];
    for(int i = 0; i < 20; ++i)
        data[i] = static_cast<uint8_t>(i < 16 ? 0x41 : i);
    xtea::encipher(data, sizeof(data), {0, 0, 0, 0});
    // The fifth vector's answer as bytes: 0xED23375A gives 5A 37 23 ED.
    const uint8_t expected[8] = {0x5A, 0x37, 0x23, 0xED, 0x2D, 0x8C, 0x1A, 0x82};
    EXPECT_EQ(std::memcmp(data, expected, 8), 0);
    EXPECT_EQ(std::memcmp(data + 8, expected, 8), 0);
    EXPECT_EQ(data[16], 16);
    EXPECT_EQ(data[19], 19);
}

} // namespace
