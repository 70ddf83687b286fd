/*
 * Checks Crypt and the XXTEA routines from the outside, by known answers, round trips and
 * refusals. The first tests need no state: text encodings, digests, XOR, UUID text and the
 * in-place block cipher. The ProtectedText fixture then gives a Crypt its own key file and a fixed
 * machine name, and follows how key file, machine name and machine identifier decide which sealed
 * texts open again. The RSA tests share one generated key, passed to Crypt as decimal strings, and
 * work on raw blocks in place.
 */
#include <framework/core/crypt.h>
#include <framework/core/xxtea.h>
#include <framework/stdext/math.h>

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Owns a fresh directory for one scope: the constructor creates it and the destructor removes it
// with all it holds. A copy would remove the same directory when it dies, so use it as a local or
// a member.
struct TempDir
{
    fs::path path;
    TempDir()
    {
        std::string name = (fs::temp_directory_path() / "crypt_test_XXXXXX").string();
        // mkdtemp writes the final name over the six X characters, so it needs the writable buffer
        // of a named string, and it returns a pointer into that buffer.
        path = mkdtemp(name.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Gives each byte value once, starting with zero, so code that stops at a zero byte or mishandles
// values above 127 fails the round trip.
std::string allBytes()
{
    std::string bytes;
    for(int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

} // namespace

TEST(Base64, EncodesAndDecodesStandardAlphabet)
{
    Crypt crypt;
    // The last pair reaches both non-alphanumeric symbols: fb ff splits into the six-bit groups
    // 62, 63 and 60 (the last filled with two zero bits), which are '+', '/' and '8', and one '='
    // completes the group of four.
    const std::pair<std::string, std::string> encodings[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
    };
    for(const auto& [plain, encoded] : encodings) {
        EXPECT_EQ(crypt.base64Encode(plain), encoded);
        EXPECT_EQ(crypt.base64Decode(encoded), plain);
    }
    EXPECT_EQ(crypt.base64Decode(crypt.base64Encode(allBytes())), allBytes());
}

TEST(Base64, DecodingStopsAtPaddingOrForeignCharacter)
{
    Crypt crypt;
    // Whatever was decoded before the stop is kept, but only as whole bytes. "Zm 9v" stops after
    // two characters, whose 12 bits give "f" and four bits that are dropped; the lone 'Y' in
    // "Zm9vY" has six bits and gives no byte.
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v\nYmFy", "foo"}, {"Zg", "f"}, {"Zm8", "fo"}, {"=Zm9v", ""}, {"Zm9vY", "foo"}, {"Zm9v=YmFy", "foo"}, {"Zm 9v", "f"},
    };
    for(const auto& [encoded, plain] : cases)
        EXPECT_EQ(crypt.base64Decode(encoded), plain) << encoded;
}

TEST(CryptDigests, MatchKnownValues)
{
    Crypt crypt;
    EXPECT_EQ(crypt.md5Encode("", false), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(crypt.md5Encode("abc", true), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(crypt.sha1Encode("abc", false), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(crypt.sha1Encode("", true), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(crypt.crc32("123456789", false), "cbf43926");
    EXPECT_EQ(crypt.crc32("123456789", true), "CBF43926");
    // The checksum of no data is zero and still prints as eight digits. The next line tells it
    // apart from one zero byte, which the explicit length of one puts into the string.
    EXPECT_EQ(crypt.crc32("", false), "00000000");
    EXPECT_EQ(crypt.crc32(std::string(1, '\0'), false), "d202ef8d");
}

TEST(CryptXor, RepeatsTheKeyAndKeepsDataForEmptyKey)
{
    Crypt crypt;
    EXPECT_EQ(crypt.xorCrypt("abc", ""), "abc");
    // The two-byte key starts over at the third byte: 01^01=00, 02^03=01, 03^01=02. The lengths
    // are spelled out because the expected text begins with a zero byte and would otherwise be
    // built as an empty string.
    EXPECT_EQ(crypt.xorCrypt(std::string("\x01\x02\x03", 3), std::string("\x01\x03", 2)), std::string("\x00\x01\x02", 3));
}

TEST(CryptUuid, IsRandomVersion4Text)
{
    Crypt crypt;
    const std::string id = crypt.genUUID();
    ASSERT_EQ(id.size(), 36u);
    for(size_t i = 0; i < id.size(); ++i) {
        // Hyphens at these indexes cut the 36 characters into groups of 8, 4, 4, 4 and 12; all
        // others must be lowercase hex digits.
        if(i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(id[i], '-');
        else
            EXPECT_NE(std::string("0123456789abcdef").find(id[i]), std::string::npos) << id;
    }
    // Index 14 opens the third group and holds the version digit. Index 19 opens the fourth, where
    // the variant's top bits 10 allow only 8, 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_NE(crypt.genUUID(), id);
}

TEST(Xxtea, MatchesPublishedZeroVectorAndInverts)
{
    uint32_t zero[2] = {0, 0};
    // The count is in 32-bit words, not bytes, and the result replaces the input.
    xxteaEncrypt(zero, 2, {0, 0, 0, 0});
    EXPECT_EQ(zero[0], 0x053704abu);
    EXPECT_EQ(zero[1], 0x575d8c80u);

    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // The lengths fall on both sides of the two-word minimum and of word boundaries. Only length /
    // 4 * 4 bytes are enciphered: 11 gives 8 with three bytes left plain, 1001 gives 1000 with one
    // left plain.
    for(int32_t length : {0, 4, 7, 8, 9, 11, 12, 52, 53, 1001}) {
        std::string bytes(size_t(length), '\0');
        for(char& c : bytes)
            c = char(random());
        std::string data = bytes;
        Crypt::blockEncrypt(data.data(), length, 0x0123456789abcdefull);
        if(length >= 8)
            EXPECT_NE(data.substr(0, size_t(length / 4 * 4)), bytes.substr(0, size_t(length / 4 * 4))) << length;
        else
            EXPECT_EQ(data, bytes) << "fewer than two words stay plain";
        EXPECT_EQ(data.substr(size_t(length / 4 * 4)), bytes.substr(size_t(length / 4 * 4))) << "trailing bytes stay plain";
        Crypt::blockDecrypt(data.data(), length, 0x0123456789abcdefull);
        EXPECT_EQ(data, bytes) << length;
    }
}

// Protected texts under a key file of a temporary write directory.
class ProtectedText : public testing::Test
{
protected:
    // The key file is only named here, not created. The fixed machine name keeps the
    // machine-derived key the same on whatever host runs the tests.
    void SetUp() override
    {
        crypt.setKeyFile((dir.path / "crypt.key").string());
        crypt.setMachineNameSource([] { return std::string("appCPU NameLinux 6"); });
    }
    // Declared before crypt, so it is destroyed after it and the directory outlives the object
    // that uses it.
    TempDir dir;
    Crypt crypt;
};

TEST_F(ProtectedText, RoundTripsAndKeepsTheKeyPrivate)
{
    for(const std::string& text : {std::string(), std::string("x"), allBytes(), std::string(5000, 'p')}) {
        const std::string sealed = crypt.encryptData(text, true);
        EXPECT_EQ(crypt.decryptData(sealed, true), text);
        // Decoding stops at the first foreign character, so getting the same text back proves that
        // the whole sealed text is base64 with regular padding.
        EXPECT_EQ(crypt.base64Encode(crypt.base64Decode(sealed)), sealed) << "opaque base64 text";
    }
    // Looks at the raw bytes under the base64, where a run of the input letter would mean that the
    // plain text shows through.
    EXPECT_EQ(crypt.base64Decode(crypt.encrypt(std::string(64, 'p'))).find("pppppppp"), std::string::npos);
    // Sealing one text twice gives different results, so tests have to compare opened texts and
    // not sealed ones.
    EXPECT_NE(crypt.encrypt("same"), crypt.encrypt("same"));

    struct stat info {};
    ASSERT_EQ(stat((dir.path / "crypt.key").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds. What remains is read and write
    // for the owner and nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    // Another instance reading the same key file opens the texts.
    Crypt again;
    again.setKeyFile(crypt.getKeyFile());
    EXPECT_EQ(again.decrypt(crypt.encrypt("kept")), "kept");
}

TEST_F(ProtectedText, WrongKeyOrDamagedTextGivesEmpty)
{
    const std::string sealed = crypt.encrypt("secret");
    std::string raw = crypt.base64Decode(sealed);
    // Flips one bit in the middle and encodes again, so the text is still valid base64 and only
    // the check on the sealed bytes can refuse it.
    raw[raw.size() / 2] ^= 1;
    EXPECT_EQ(crypt.decrypt(crypt.base64Encode(raw)), "");
    // Four characters are one whole base64 group, so the shortened text decodes without trouble
    // but lacks its last bytes.
    EXPECT_EQ(crypt.decrypt(sealed.substr(0, sealed.size() - 4)), "");
    EXPECT_EQ(crypt.decrypt(""), "");
    EXPECT_EQ(crypt.decrypt("%%%"), "");

    TempDir otherDir;
    Crypt otherUser;
    otherUser.setKeyFile((otherDir.path / "crypt.key").string());
    EXPECT_EQ(otherUser.decrypt(sealed), "");

    // A file of the wrong size is never replaced: nothing opens and nothing seals.
    TempDir badDir;
    // The temporary stream closes at the end of this statement, so the five bytes are on disk
    // before badKey looks for its key.
    std::ofstream(badDir.path / "crypt.key") << "short";
    Crypt badKey;
    badKey.setKeyFile((badDir.path / "crypt.key").string());
    EXPECT_EQ(badKey.decrypt(sealed), "");
    // Opening reports failure as an empty string, but sealing throws, so a caller can't take an
    // empty result for a sealed text.
    EXPECT_ANY_THROW(badKey.encrypt("x"));
}

TEST_F(ProtectedText, MachineUuidSeparatesTheTwoKeys)
{
    EXPECT_FALSE(crypt.setMachineUUID(""));
    // This text opens correctly but holds 11 bytes, and an identifier must have 16.
    EXPECT_FALSE(crypt.setMachineUUID(crypt.encryptData("not sixteen", false)));

    const std::string beforeUuid = crypt.encryptData("value", true);
    // The flag selects the key: true for the machine-bound one, false for the other. This must run
    // before an identifier exists, since afterwards the two no longer open each other's texts.
    EXPECT_EQ(crypt.decryptData(beforeUuid, false), "value") << "no machine id yet: both keys agree";

    // The identifier is handed out sealed under the key that doesn't depend on it, so a later run
    // can open it before it has an identifier of its own.
    const std::string uuidText = crypt.getMachineUUID();
    const std::string uuid = crypt.decryptData(uuidText, false);
    ASSERT_EQ(uuid.size(), 16u);
    EXPECT_TRUE(crypt.setMachineUUID(uuidText));
    // Compares the opened identifiers, because two seals of one value differ as text.
    EXPECT_EQ(crypt.decryptData(crypt.getMachineUUID(), false), uuid);

    for(const bool flag : {true, false}) {
        const std::string sealed = crypt.encryptData("value", flag);
        EXPECT_EQ(crypt.decryptData(sealed, flag), "value");
        EXPECT_EQ(crypt.decryptData(sealed, !flag), "");
    }

    // The stored identifier brings the machine-keyed texts back in a new run.
    const std::string sealed = crypt.encrypt("remembered");
    // Has the same key file but no identifier yet, so the machine-bound text stays closed until
    // setMachineUUID receives the stored one.
    Crypt nextRun;
    nextRun.setKeyFile(crypt.getKeyFile());
    EXPECT_EQ(nextRun.decrypt(sealed), "");
    EXPECT_TRUE(nextRun.setMachineUUID(uuidText));
    EXPECT_EQ(nextRun.decrypt(sealed), "remembered");
}

TEST_F(ProtectedText, OlderXorTextsStillOpen)
{
    // (Adler-32 little-endian + data) XOR the 8-byte machine key, in base64.
    const auto olderText = [&](const std::string& data, bool flag) {
        const uint32_t sum = stdext::adler32(data.data(), data.size());
        // Each cast keeps the low eight bits, so the checksum goes in with its lowest byte first:
        // 0x11223344 becomes 44 33 22 11.
        std::string plain{char(sum), char(sum >> 8), char(sum >> 16), char(sum >> 24)};
        // The key is fetched on each call, so texts built after setMachineUUID use the new
        // machine-bound key when the flag is true.
        return crypt.base64Encode(crypt.xorCrypt(plain + data, crypt.getCryptKey(flag)));
    };
    ASSERT_EQ(crypt.getCryptKey(false).size(), 8u);
    EXPECT_EQ(crypt.decryptData(olderText("saved password", false), false), "saved password");
    EXPECT_EQ(crypt.decryptData(olderText("", false), false), "");
    // Has to stay ahead of anything that seals, because sealing is what writes the key file.
    EXPECT_FALSE(std::filesystem::exists(crypt.getKeyFile())) << "reading creates no key";

    ASSERT_TRUE(crypt.setMachineUUID(crypt.getMachineUUID()));
    EXPECT_NE(crypt.getCryptKey(true), crypt.getCryptKey(false));
    EXPECT_EQ(crypt.decrypt(olderText("machine bound", true)), "machine bound");
    // XORed with the other key, the stored checksum no longer matches the data, and the mismatch
    // is reported as an empty result.
    EXPECT_EQ(crypt.decrypt(olderText("machine bound", false)), "");

    Crypt elsewhere;
    // Only the machine name differs here, which shows that the 8-byte key is derived from it.
    elsewhere.setMachineNameSource([] { return std::string("appOther CPULinux 6"); });
    EXPECT_NE(elsewhere.getCryptKey(false), crypt.getCryptKey(false));
    EXPECT_EQ(elsewhere.decryptData(olderText("saved password", false), false), "");
}

namespace {

// Reads one number of the key as decimal text. OpenSSL allocates both the BIGNUM, since bn starts
// as null, and the text, so the text is copied into a string before both are freed.
std::string decimal(EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1);
    char* text = BN_bn2dec(bn);
    std::string out(text);
    OPENSSL_free(text);
    BN_free(bn);
    return out;
}

// Holds a new 1024-bit key as decimal strings. The OpenSSL key itself is freed once the five
// numbers are copied out.
struct GeneratedRsa
{
    std::string n, e, d, p, q;
    GeneratedRsa()
    {
        // The bit count is a variadic argument that OpenSSL reads as size_t, so the cast is
        // needed: a plain int could be read with the wrong width.
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(1024));
        n = decimal(key, OSSL_PKEY_PARAM_RSA_N);
        e = decimal(key, OSSL_PKEY_PARAM_RSA_E);
        d = decimal(key, OSSL_PKEY_PARAM_RSA_D);
        p = decimal(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
        q = decimal(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
        EVP_PKEY_free(key);
    }
};

// Generates the key on the first call and returns the same object afterwards, so key generation is
// paid for once per process.
const GeneratedRsa& generatedRsa()
{
    static const GeneratedRsa key;
    return key;
}

} // namespace

TEST(CryptRsa, RawBlocksRoundTripWithDecimalKey)
{
    const GeneratedRsa& key = generatedRsa();
    Crypt crypt;
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    crypt.rsaSetPublicKey(key.n, key.e);
    EXPECT_EQ(crypt.rsaGetSize(), 128);
    // With a key already set, this call leaves the size at 128 bytes; a 2048-bit key would report
    // 256.
    crypt.rsaGenerateKey(2048, 65537);
    EXPECT_EQ(crypt.rsaGetSize(), 128);

    // Raw RSA needs the block, read as a number, to be below the modulus. Index 0 stays zero to
    // guarantee that, and the loop therefore starts at 1.
    std::string block(128, '\0');
    for(size_t i = 1; i < block.size(); ++i)
        block[i] = char(i * 7);
    std::string message = block;
    auto* bytes = reinterpret_cast<unsigned char*>(message.data());
    ASSERT_TRUE(crypt.rsaEncrypt(bytes, 128));
    EXPECT_NE(message, block);
    EXPECT_FALSE(crypt.rsaDecrypt(bytes, 128)) << "no private key yet";
    EXPECT_FALSE(crypt.rsaEncrypt(bytes, 127));

    crypt.rsaSetPrivateKey(key.p, key.q, key.d);
    // Decryption works in place, so a copy is used up here and message remains for the second
    // decryption, after rsaCheckKey.
    std::string beforeCheck = message;
    ASSERT_TRUE(crypt.rsaDecrypt(reinterpret_cast<unsigned char*>(beforeCheck.data()), 128));
    EXPECT_EQ(beforeCheck, block);

    ASSERT_TRUE(crypt.rsaCheckKey());
    ASSERT_TRUE(crypt.rsaDecrypt(bytes, 128));
    EXPECT_EQ(message, block);

    // All bits set is 2^1024 - 1, which is not below a 1024-bit modulus. The call must refuse it
    // and leave the buffer as it was.
    std::string tooLarge(128, '\xff');
    EXPECT_FALSE(crypt.rsaEncrypt(reinterpret_cast<unsigned char*>(tooLarge.data()), 128));
    EXPECT_EQ(tooLarge, std::string(128, '\xff'));
}

TEST(CryptRsa, CheckFailureLogsOpenSslReason)
{
    const GeneratedRsa& key = generatedRsa();
    // The first pair only swaps the factors, so their product is still n and the check passes. In
    // the second, p times 7 is not n.
    const std::pair<std::string, std::string> wrongPQ[] = {{key.q, key.p}, {key.p, "7"}};
    Crypt crypt;
    crypt.rsaSetPublicKey(key.n, key.e);
    for(const auto& [p, q] : wrongPQ) {
        crypt.rsaSetPrivateKey(p, q, key.d);
        // Only one stdout capture may be open at a time, so each is closed by GetCapturedStdout
        // before the next begins.
        testing::internal::CaptureStdout();
        const bool passed = crypt.rsaCheckKey();
        const std::string logged = testing::internal::GetCapturedStdout();
        EXPECT_EQ(passed, p == key.q) << "swapped factors are still a valid key";
        if(!passed) {
            EXPECT_NE(logged.find("ERROR: RSA check failed - error:"), std::string::npos) << logged;
        }
    }

    std::string wrongD = key.d;
    // Changes the last decimal digit to another odd one: 1 becomes 3, anything else becomes 1. The
    // result therefore differs from the real exponent whatever key was generated.
    wrongD.back() = wrongD.back() == '1' ? '3' : '1';
    crypt.rsaSetPrivateKey(key.p, key.q, wrongD);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(crypt.rsaCheckKey());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("RSA check failed - "), std::string::npos);

    // With no key set at all, the check must still return false and log a reason.
    Crypt empty;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(empty.rsaCheckKey());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("RSA check failed - "), std::string::npos);
}
