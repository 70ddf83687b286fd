/*
 * Checks the two protected file forms that DataEncryption opens. ENC3 buffers are sealed and
 * opened in memory, with attention to their header fields, refusals, memory use and the mask that
 * the first masked file fixes for later ones. For the AES form the tests build the files
 * themselves with zlib and OpenSSL, in a mounted package folder whose init.lua carries the key for
 * the other files. The last fixture reads both forms through ResourceManager with a
 * ProtectedDataDecoder set.
 */
#include <framework/core/encryption.h>
#include <framework/core/encryptiondecoder.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/math.h>

#include <gtest/gtest.h>

#include "physfs_fixture.h"
#include "support/heapwatch.h"

#include <openssl/evp.h>
#include <physfs.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The same size and seed give the same bytes on each run. They barely compress, so a payload made
// from them is about as long as the input.
std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for(char& c : bytes)
        c = char(random());
    return bytes;
}

// Reads four bytes with the lowest first; at + 4 must not pass the end. The uint8_t casts matter
// where char is signed, because a byte such as 0xff would otherwise set all the higher bits.
uint32_t u32At(const std::string& buffer, size_t at)
{
    return uint32_t(uint8_t(buffer[at])) | uint32_t(uint8_t(buffer[at + 1])) << 8 | uint32_t(uint8_t(buffer[at + 2])) << 16
           | uint32_t(uint8_t(buffer[at + 3])) << 24;
}

// Writes in the byte order that u32At reads, over four bytes that must already exist.
void putU32(std::string& buffer, size_t at, uint32_t value)
{
    for(size_t i = 0; i < 4; ++i)
        buffer[at + i] = char(value >> (8 * i));
}

// Takes its text by value because encryptBuffer replaces the buffer in place.
std::string enc3(std::string plain, uint32_t mask)
{
    EXPECT_TRUE(DataEncryption::encryptBuffer(plain, mask));
    return plain;
}

} // namespace

TEST(Enc3, RoundTripsEverySmallSizeAndALargeOne)
{
    // Covers each size from 0 to 64, then a text that compresses well and a megabyte that doesn't.
    std::vector<std::string> plains;
    for(size_t size = 0; size <= 64; ++size)
        plains.push_back(randomBytes(size, unsigned(size)));
    plains.push_back(std::string(30, 'a'));
    plains.push_back(randomBytes(1 << 20, 99));

    for(const std::string& plain : plains) {
        std::string buffer = plain;
        ASSERT_TRUE(DataEncryption::encryptBuffer(buffer, 0)) << plain.size();
        // The header is 24 bytes: the tag at 0, the checksum of the first half at 4, of the whole
        // at 8, the payload length at 12, the plain size at 16 and, with mask 0, the whole
        // checksum again at 20.
        ASSERT_GE(buffer.size(), 24u);
        EXPECT_EQ(buffer.substr(0, 4), "ENC3");
        // The half is rounded down: for 5 plain bytes this checksum covers the first 2.
        EXPECT_EQ(u32At(buffer, 4), stdext::adler32(plain.data(), plain.size() / 2));
        EXPECT_EQ(u32At(buffer, 8), stdext::adler32(plain.data(), plain.size()));
        EXPECT_EQ(u32At(buffer, 12), buffer.size() - 24);
        EXPECT_EQ(u32At(buffer, 16), plain.size());
        EXPECT_EQ(u32At(buffer, 20), stdext::adler32(plain.data(), plain.size()));
        if(plain.size() >= 16) {
            EXPECT_NE(buffer.substr(24, 2), "\x78\x9c") << "the zlib stream is enciphered";
        }

        std::atomic<uint32_t> mask{0};
        ASSERT_TRUE(DataEncryption::decryptBuffer(buffer, mask)) << plain.size();
        EXPECT_EQ(buffer, plain);
        // A file sealed with mask 0 must not fix a mask for the files after it.
        EXPECT_EQ(mask.load(), 0u);
    }
}

TEST(Enc3, RefusesDamagedOrForeignBuffers)
{
    std::atomic<uint32_t> mask{0};
    // Buffers this short, even the bare tag, count as success and come back unchanged. The last
    // one is given its length because it starts with a zero byte.
    for(const std::string& shortBuffer : {std::string(), std::string("E"), std::string("ENC3"), std::string("\0\1\2", 3)}) {
        std::string buffer = shortBuffer;
        EXPECT_TRUE(DataEncryption::decryptBuffer(buffer, mask));
        EXPECT_EQ(buffer, shortBuffer);
    }

    const std::string sealed = enc3(randomBytes(200, 1) + std::string(300, 'z'), 0);
    std::string again = sealed;
    EXPECT_FALSE(DataEncryption::encryptBuffer(again, 0)) << "already ENC3";
    EXPECT_EQ(again, sealed);

    std::string flipped = sealed;
    // Byte 40 is the seventeenth byte of the payload, which starts at 24.
    flipped[40] ^= 0x10;
    std::string flippedSize = sealed;
    // Byte 17 is the second byte of the plain size. The size is 500, or 0x01f4, so flipping this
    // bit makes the header declare 244.
    flippedSize[17] ^= 0x01;
    std::string hugeSize = sealed;
    // Byte 19 is the highest byte of the plain size, so the header now declares about 2 GB.
    hugeSize[19] = '\x7f';
    const std::string damaged[] = {
        "plain text", sealed + "x", sealed.substr(0, sealed.size() - 1), sealed.substr(0, 23), flipped, flippedSize, hugeSize,
    };
    for(const std::string& bad : damaged) {
        std::string buffer = bad;
        EXPECT_FALSE(DataEncryption::decryptBuffer(buffer, mask)) << bad.size();
        // A refused buffer must come back unchanged, so decoding may not write into it before all
        // checks have passed.
        EXPECT_EQ(buffer, bad);
    }
    EXPECT_TRUE(DataEncryption::isEncryptedData("ENC3"));
    EXPECT_FALSE(DataEncryption::isEncryptedData("ENC"));
}

TEST(Enc3, MemoryFollowsThePlainBytesNotTheDeclaredSize)
{
    // A 1 MB file whose header declares 1,032 times its payload (about 1 GB),
    // and one that declares a byte fewer than it holds.
    const std::string plain = randomBytes(1 << 20, 7);
    const std::string sealed = enc3(plain, 0);
    const uint32_t payload = u32At(sealed, 12);
    std::string inflated = sealed;
    // Deflate can expand its input by at most about 1,032 to 1, so a limit based on that ratio
    // alone would accept this size. The product is near 1.08 billion and fits in 32 bits.
    putU32(inflated, 16, payload * 1032);
    std::string shortBy1 = sealed;
    putU32(shortBy1, 16, uint32_t(plain.size() - 1));
    // A decode holds the buffer, a deciphered copy of the payload and the plain bytes.
    const uint64_t bound = 4 * uint64_t(sealed.size());
    for(const std::string& bad : {inflated, shortBy1}) {
        std::string buffer = bad;
        std::atomic<uint32_t> mask{0};
        bool decoded = true;
        EXPECT_LT(heapwatch::peakOf([&] { decoded = DataEncryption::decryptBuffer(buffer, mask); }), bound);
        EXPECT_FALSE(decoded);
        EXPECT_EQ(buffer, bad);
    }
    std::string buffer = sealed;
    std::atomic<uint32_t> mask{0};
    EXPECT_LT(heapwatch::peakOf([&] { EXPECT_TRUE(DataEncryption::decryptBuffer(buffer, mask)); }), bound);
    EXPECT_EQ(buffer, plain);
}

TEST(Enc3, FirstMaskedFileFixesTheMask)
{
    const std::string plain = "return { answer = 42 }";
    // Zero means that no mask is fixed yet. The caller owns this value and passes it to each call,
    // and the first file with a nonzero mask sets it.
    std::atomic<uint32_t> mask{0};
    std::string first = enc3(plain, 0xA11CE);
    ASSERT_TRUE(DataEncryption::decryptBuffer(first, mask));
    EXPECT_EQ(first, plain);
    EXPECT_EQ(mask.load(), 0xA11CEu);

    const std::string other = enc3(plain, 0xB0B);
    std::string buffer = other;
    EXPECT_FALSE(DataEncryption::decryptBuffer(buffer, mask));
    EXPECT_EQ(buffer, other);
    // A refused file must not replace the mask that is already fixed.
    EXPECT_EQ(mask.load(), 0xA11CEu);

    // Once a mask is fixed, unmasked files still open, as do files sealed with that same mask.
    for(uint32_t accepted : {0u, 0xA11CEu}) {
        std::string same = enc3(plain, accepted);
        EXPECT_TRUE(DataEncryption::decryptBuffer(same, mask));
        EXPECT_EQ(same, plain);
    }
}

TEST(Enc3, ConcurrentFirstReadsAgreeOnOneMask)
{
    const std::string first = enc3("left", 0x1111), second = enc3("right", 0x2222);
    // Each round starts from an unset mask, and the threads share nothing else, as each has its
    // own buffer and result. Whichever stores its mask first wins and the other must fail;
    // repeating gives both orders a chance to occur.
    for(int round = 0; round < 20; ++round) {
        std::atomic<uint32_t> mask{0};
        std::string a = first, b = second;
        bool aOk = false, bOk = false;
        std::thread left([&] { aOk = DataEncryption::decryptBuffer(a, mask); });
        std::thread right([&] { bOk = DataEncryption::decryptBuffer(b, mask); });
        left.join();
        right.join();
        // Exactly one of the two may succeed. The results are read only after both joins.
        ASSERT_NE(aOk, bOk);
        EXPECT_EQ(mask.load(), aOk ? 0x1111u : 0x2222u);
    }
}

namespace {

// Compresses into a buffer of the worst-case length. compress2 takes size as the room available
// and sets it to the length used, hence the final resize.
std::string zlibStream(const std::string& plain)
{
    uLongf size = compressBound(uLong(plain.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                        uLong(plain.size()), 6),
              Z_OK);
    out.resize(size);
    return out;
}

// Encrypts with AES-256 in CBC mode, so key must hold 32 bytes and iv 16. Padding adds 1 to 16
// bytes, which the extra room allows for: 16 plain bytes become 32. The final call writes behind
// what the update wrote, and the two lengths together give the result's size.
std::string aesCbc(const std::string& plain, const std::string& key, const std::string& iv)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(plain.size() + 16, '\0');
    int length = 0, finalLength = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                      reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + length, &finalLength);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(length + finalLength));
    return out;
}

// A package folder mounted as the root of the virtual file system, holding an
// AES-form "init.lua" whose header carries the key of the package.
class AesFiles : public testfs::PhysFsTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to run first, since the lines below use its root folder and mount
        // into its file system.
        testfs::PhysFsTest::SetUp();
        dir = m_root.path() / "package";
        fs::create_directories(dir);
        mount(dir);
        write("init.lua", initFile(initText));
    }

    void write(const std::string& name, const std::string& bytes) { testfs::writeFile(dir / name, bytes); }
    std::string initFile(const std::string& plain) const
    {
        // Builds an 80-byte header before the cipher text: the first half of the key, 16 filler
        // bytes, the IV, the second half of the key and 16 more filler bytes.
        return key.substr(0, 16) + std::string(16, 'u') + initIv + key.substr(16) + std::string(16, 'u')
               + aesCbc(zlibStream(plain), key, initIv);
    }
    std::string dataFile(const std::string& plain, const std::string& trailing = "") const
    {
        // A data file starts with its own IV and holds no key. The IV is seeded by the plain size,
        // so the same text gives the same file on each run.
        const std::string iv = randomBytes(16, unsigned(plain.size()));
        // The trailing bytes are encrypted along with the zlib stream, so they only appear after
        // deciphering, behind the stream's end.
        return iv + aesCbc(zlibStream(plain) + trailing, key, iv);
    }
    // Checks the success flag against what the caller expects and returns the output, which
    // callers expecting failure ignore.
    std::string read(const std::string& path, bool expected)
    {
        std::string out;
        EXPECT_EQ(DataEncryption::decryptFile(path, out, false), expected) << path;
        return out;
    }

    fs::path dir;
    const std::string key = randomBytes(32, 5);
    const std::string initIv = randomBytes(16, 6);
    const std::string initText = "APP_NAME = \"test\"\n";
};

} // namespace

TEST_F(AesFiles, ReadsInitScriptAndFilesKeyedByIt)
{
    EXPECT_EQ(read("init.lua", true), initText);

    std::string large;
    // Builds varied text without a random source, with a line break at each thirteenth number. It
    // begins with 0, a line break, 7919 and 5831, the last being 2 * 7919 - 10007.
    for(int i = 0; large.size() < 300000; ++i)
        large += std::to_string(i * 7919 % 10007) + (i % 13 ? "," : "\n");
    write("large.otui", dataFile(large));
    EXPECT_EQ(read("large.otui", true), large);

    write("trailing.lua", dataFile("print(1)", "garbage after the stream"));
    EXPECT_EQ(read("trailing.lua", true), "print(1)");

    // decryptFile appends to the string it is given and doesn't clear it, which is how the parts
    // of a multi-part file can be joined.
    std::string appended = "kept";
    ASSERT_TRUE(DataEncryption::decryptFile("trailing.lua", appended, false));
    EXPECT_EQ(appended, "keptprint(1)");
}

TEST_F(AesFiles, DamagedFilesFail)
{
    const std::string good = dataFile(std::string(5000, 'q') + randomBytes(3000, 8));
    std::string badPadding = good;
    // Changing one cipher byte garbles the whole last block after deciphering, and the padding
    // with it.
    badPadding.back() ^= 0x55;
    std::string wrongKey = good;
    // Byte 20 is the fifth byte after the 16-byte IV, so it lies in the first cipher block and the
    // start of the zlib stream comes out garbled.
    wrongKey[20] ^= 1;
    // Deciphers without error because the key and padding are right, so the failure has to come
    // from the decompression step.
    const std::string notZlib = randomBytes(16, 9) + aesCbc("not a zlib stream at all", key, randomBytes(16, 9));
    // Cutting 5 bytes leaves an incomplete cipher block; cutting 16 leaves whole blocks but takes
    // away the one with the padding.
    const std::pair<std::string, std::string> files[] = {
        {"padding.dat", badPadding},
        {"truncated.dat", good.substr(0, good.size() - 5)},
        {"blockcut.dat", good.substr(0, good.size() - 16)},
        {"short.dat", good.substr(0, 10)},
        {"ivonly.dat", good.substr(0, 16)},
        {"damaged.dat", wrongKey},
        {"notzlib.dat", notZlib},
    };
    for(const auto& [name, bytes] : files) {
        write(name, bytes);
        read(name, false);
    }
    // 31 bytes end inside the header, before the IV and the second half of the key.
    write("init.lua", initFile(initText).substr(0, 31));
    std::string out;
    EXPECT_FALSE(DataEncryption::decryptFile("init.lua", out, false));

    try {
        // A file that can't be opened throws, unlike one that opens but can't be decoded, which
        // returns false.
        DataEncryption::decryptFile("missing.dat", out, false);
        ADD_FAILURE() << "no exception";
    } catch(const stdext::exception& e) {
        EXPECT_NE(std::string(e.what()).find("unable to open file 'missing.dat': "), std::string::npos) << e.what();
    }
}

TEST_F(AesFiles, KeyNeedsTheTopLevelInitScript)
{
    write("data/x.dat", dataFile("x"));
    // SetUp wrote this script, so it has to go before the first read that needs the key. The death
    // check runs in a child process, so the exit doesn't end the test program.
    fs::remove(dir / "init.lua");
    std::string out;
    EXPECT_DEATH(DataEncryption::decryptFile("data/x.dat", out, false), "_k_xcd Failed to open file - init.lua");
}

TEST_F(AesFiles, MultiPartFilesJoinTheirPartsInOrder)
{
    write("map.part1", dataFile("first,"));
    write("map.part2", dataFile("second"));
    // The name without a number is what callers ask for. Parts are looked up from 1 upwards, and
    // each is a complete file with its own IV and zlib stream.
    EXPECT_EQ(read("map.part", true), "first,second");

    EXPECT_EQ(read("absent.part", true), "") << "no first part: empty success";

    write("broken.part1", dataFile("first,"));
    // 27 bytes are the IV and 11 bytes of cipher text, less than one block. A bad part in the
    // middle fails the whole read, although the third part is intact.
    write("broken.part2", dataFile("second").substr(0, 27));
    write("broken.part3", dataFile("third"));
    read("broken.part", false);
}

// The resource manager reading through the protected-form decoder.
class ProtectedResources : public AesFiles
{
protected:
    void SetUp() override
    {
        AesFiles::SetUp();
        // Set after the base SetUp has mounted the package, and before the tests load anything
        // through the manager.
        resources.setDataDecoder(std::make_shared<ProtectedDataDecoder>());
    }
    ResourceManager resources;
};

TEST_F(ProtectedResources, AesInitScriptMakesAnEncryptedRun)
{
    write("data/things.dat", dataFile("thing list"));
    write("data/map.part1", dataFile("north,"));
    write("data/map.part2", dataFile("south"));
    // The init script is loaded first: an AES-form one marks the whole run as encrypted, and its
    // key then opens the other files, including those in parts.
    EXPECT_EQ(resources.loadFile("/init.lua"), initText);
    EXPECT_TRUE(resources.isEncrypted());
    EXPECT_EQ(resources.loadFile("/data/things.dat"), "thing list");
    EXPECT_EQ(resources.loadFile("/data/map.part"), "north,south");
}

TEST_F(ProtectedResources, PlainInitScriptReadsEnc3FilesUnderOneMask)
{
    // Replaces the AES script from SetUp with readable text, so the run counts as unencrypted and
    // its other files are read as ENC3. The hundred dashes are skipped again by substr(100) below.
    write("init.lua", std::string(100, '-') + "\nAPP_NAME = 'plain'\n");
    write("data/a.lua", enc3("return 'a'", 77));
    write("data/b.otui", enc3("B < UIWidget", 77));
    write("data/c.otui", enc3("C < UIWidget", 0));
    write("data/other.lua", enc3("return 'other'", 78));

    EXPECT_EQ(resources.loadFile("/init.lua").substr(100), "\nAPP_NAME = 'plain'\n");
    EXPECT_FALSE(resources.isEncrypted());
    // The order of loads matters: this is the first masked file, so it fixes 77 for the rest of
    // the run.
    EXPECT_EQ(resources.loadFile("/data/a.lua"), "return 'a'");
    EXPECT_EQ(resources.getChecksumMask(), 77u);
    EXPECT_EQ(resources.loadFile("/data/b.otui"), "B < UIWidget");
    EXPECT_EQ(resources.loadFile("/data/c.otui"), "C < UIWidget");
    // DataEncryption only returns false for a foreign mask, but the resource manager treats it as
    // fatal and ends the process.
    EXPECT_DEATH(resources.loadFile("/data/other.lua"), "unable to decrypt file: /data/other.lua");
}
