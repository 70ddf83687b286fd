/*
 * Checks the login packet byte by byte as a server on the loopback interface receives it, and the
 * framing of the messages that follow. A test picks features and version, logs in, lets the peer
 * accept, reads a frame and compares it with bytes built by the small helpers below; RSA blocks
 * are first deciphered with the private half of the test key. Features and version must be set
 * before the login, since they decide the layout. The value tests at the middle call the
 * conversions directly, without a connection.
 */
#include "client/support/gameeventlog.h"
#include "gamesessiontest.h"

#include <client/protocol/loginpacket.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/crypt.h>
#include <framework/core/app/graphicalapplication.h>
#include <framework/net/xtea.h>
#include <framework/platform/platform.h>
#include <framework/stdext/math.h>

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <filesystem>
#include <functional>
#include <initializer_list>

namespace {

using namespace std::chrono_literals;

// The test's own 1024-bit key pair; the client only ever sees the public half.
const char* const Modulus =
    "115535822300306099200415701296545024036847973331667349021241482649689253318222493155752207540623696158816313859219097393912885"
    "228739142479983889717527018971366597976565994972599874342641822487727021087244560587530206344099079614524198604349613715154705"
    "048625304913352603414250989506056356420026314870496848361";
const char* const PrivateExponent =
    "981041697848503000504132529937506148073081292694806949613663620240865046905681297835490577449100213244727260929197789168539626"
    "484902351323469716174170480421742924136840687188165865769715452284935805359768097685672899521618123740077332489377632360938506"
    "80357940695553202904096098411392601427242226169529334021";
// 1024 bits are 128 bytes, the length of a block both enciphered and deciphered.
constexpr size_t RsaSize = 128;

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for(const int value : values)
        out += char(value);
    return out;
}

// Low byte first, and bits beyond the width are dropped: le(321, 2) gives 0x41, 0x01.
std::string le(uint64_t value, int width)
{
    std::string out;
    for(int i = 0; i < width; ++i)
        out += char(value >> (8 * i) & 0xFF);
    return out;
}

// The length goes in front in two bytes, so the text must stay under 65536 bytes for the prefix to
// be right.
std::string str(const std::string& text) { return le(text.size(), 2) + text; }

uint32_t readLe(const std::string& data, size_t at, int width)
{
    uint32_t value = 0;
    // The cast to uint8_t matters: a plain char of 0x80 or more may be negative, and its sign bits
    // would spill over the higher bytes. The width can be at most 4.
    for(int i = 0; i < width; ++i)
        value |= uint32_t(uint8_t(data[at + i])) << (8 * i);
    return value;
}

// c^d mod n, written back as 128 bytes.
std::string rsaDecipher(const std::string& block)
{
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    BN_dec2bn(&n, Modulus);
    BN_dec2bn(&d, PrivateExponent);
    BIGNUM* c = BN_bin2bn(reinterpret_cast<const unsigned char*>(block.data()), int(block.size()), nullptr);
    BIGNUM* m = BN_new();
    BN_CTX* context = BN_CTX_new();
    BN_mod_exp(m, c, d, n, context);
    // The exponentiation is raw, with no padding scheme. A block begins with a zero byte, which a
    // plain number loses; writing the result at a fixed width of 128 bytes puts it back, so that
    // offsets in the block stay right.
    std::string plain(RsaSize, '\0');
    BN_bn2binpad(m, reinterpret_cast<unsigned char*>(plain.data()), int(plain.size()));
    BN_CTX_free(context);
    for(BIGNUM* number : {n, d, c, m})
        BN_free(number);
    return plain;
}

// The payload of the next frame (2-byte size), its checksum checked when present.
std::string receiveFrame(LoopbackPeer& peer, bool checksum)
{
    // A peer that gets no complete size yields an empty string, which callers treat as no frame.
    // The size counts the checksum too, while the checksum covers only the bytes after itself.
    const std::string size = peer.receive(2);
    if(size.size() != 2)
        return {};
    std::string body = peer.receive(readLe(size, 0, 2));
    if(!checksum)
        return body;
    EXPECT_GE(body.size(), 4u);
    EXPECT_EQ(readLe(body, 0, 4), stdext::adler32(body.data() + 4, body.size() - 4));
    return body.substr(4);
}

std::string keyBytes(const std::vector<uint32_t>& key)
{
    // Each key word goes low byte first, the order in which the login block carries the key.
    std::string out;
    for(const uint32_t word : key)
        out += le(word, 4);
    return out;
}

std::string padTo(std::string block, size_t size)
{
    // Fills with zeros, which is what the expected RSA blocks need. A longer block would be cut,
    // so callers pass a size that is large enough.
    block.resize(size, '\0');
    return block;
}

// The platform block as this machine's g_platform gives it.
std::string thisPlatformBlock()
{
    // Built from the live machine, because the packet reads the same source. Names are cut to 20
    // bytes and the memory is given in whole mebibytes.
    std::string block = bytes({0}) + str(g_platform.getUserName().substr(0, 20)) + str(g_platform.getCPUName().substr(0, 20)) +
                        le(uint32_t(uint64_t(g_platform.getTotalSystemMemory() / 1048576)), 4);
    std::vector<std::string> addresses = g_platform.getMacAddresses();
    // The minimum keeps resize from growing a short list with empty addresses; it can only cut the
    // list down to four.
    addresses.resize(std::min<size_t>(addresses.size(), 4));
    block += char(addresses.size());
    for(const std::string& address : addresses)
        block += str(address);
    return block;
}

class LoginPacketTest : public GameSessionTest
{
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        g_game.setClientVersion(1100);
        m_savedVersion = g_app.getVersion();
        // The packets end with this version as a number: "3.21 test build" becomes 321.
        g_app.setVersion("3.21 test build");
        g_crypt.rsaSetPublicKey(Modulus, "65537");
    }
    void TearDown() override
    {
        // The application, features and protocol version are global, so they are put back for
        // later tests once the session has ended.
        GameSessionTest::TearDown();
        g_game.resetFeatures();
        g_game.setProtocolVersion(0);
        g_app.setVersion(m_savedVersion);
    }

    // Exactly these features on.
    static void useFeatures(const std::vector<int>& features)
    {
        // The reset comes first, otherwise features of the previous case would stay on and change
        // the layout.
        g_game.resetFeatures();
        for(const int feature : features)
            g_game.enableFeature(feature);
    }
    // g_game logged in to the case's own peer and connected.
    static bool loginTo(LoopbackPeer& casePeer, const std::string& account, const std::string& password)
    {
        // The peer has to accept before the client is pumped until it is connected; false means
        // that one of the two did not happen.
        g_game.loginWorld(account, password, "World", "127.0.0.1", casePeer.port(), "Ann", "token", "key", "");
        return casePeer.accept() && pumpUntil([] { return g_game.getProtocolGame()->isConnected(); });
    }
    // The opcode, OS and protocol version in front of every login packet.
    static std::string head() { return bytes({10}) + le(g_game.getOs(), 2) + le(g_game.getCustomProtocolVersion(), 2); }

private:
    std::string m_savedVersion;
};

TEST_F(LoginPacketTest, Layouts)
{
    struct Case
    {
        const char* name;
        std::vector<int> features;
        int version;
        std::string account;
        const char* extendedData; // the script field's result, or none
        // The payload with its RSA blocks deciphered, given the session's XTEA key.
        std::function<std::string(const std::string& key)> expected;
    };
    const std::string nameAndVersion = str("QLNqx") + le(321, 2);
    // Feature 2 sends the account as text, otherwise it is a four-byte number. Feature 67 adds the
    // token after the password, but with 69 on the session key replaces account, password and
    // token. With 63 on, everything after the head sits in the RSA block: for account 12345 that
    // is 1 + 16 + 1 + 4 + 5 + 4 + 7 + 2 = 40 bytes, then 88 zeros.
    const Case cases[] = {
        {"63 and 69 off, 2 and 3 on: all in clear", {2, 3}, 1100, "acc", nullptr,
         [&](const std::string&) {
             return head() + bytes({0}) + str("acc") + str("Ann") + str("pw") + le(0x04030201, 4) + bytes({9}) + nameAndVersion;
         }},
        {"63 alone", {63}, 1100, "12345", nullptr,
         [&](const std::string& key) {
             return head() + padTo(bytes({0}) + key + bytes({0}) + le(12345, 4) + str("Ann") + str("pw") + nameAndVersion, RsaSize);
         }},
        {"64, 89, 65 and 62 at 1240", {64, 89, 65, 62, 2}, 1240, "acc", nullptr,
         [&](const std::string&) {
             return head() + le(1100, 4) + str("1100") + le(g_things.getContentRevision(), 2) + bytes({0}) + bytes({0}) + str("acc") +
                    str("Ann") + str("pw") + nameAndVersion;
         }},
        {"89 below 1240: no version text", {89, 2}, 1239, "acc", nullptr,
         [&](const std::string&) { return head() + bytes({0}) + str("acc") + str("Ann") + str("pw") + nameAndVersion; }},
        {"mixed account text as number 0", {}, 1100, "12ab", nullptr,
         [&](const std::string&) { return head() + bytes({0}) + le(0, 4) + str("Ann") + str("pw") + nameAndVersion; }},
        {"session key", {69, 2, 67}, 1100, "acc", nullptr,
         [&](const std::string&) { return head() + bytes({0}) + str("key") + str("Ann") + nameAndVersion; }},
        {"authenticator", {2, 67}, 1100, "acc", nullptr,
         [&](const std::string&) { return head() + bytes({0}) + str("acc") + str("Ann") + str("pw") + str("token") + nameAndVersion; }},
        {"extended data in place of name and version", {2}, 1100, "acc", "ext",
         [&](const std::string&) { return head() + bytes({0}) + str("acc") + str("Ann") + str("pw") + str("ext"); }},
        {"empty extended data keeps name and version", {2}, 1100, "acc", "",
         [&](const std::string&) { return head() + bytes({0}) + str("acc") + str("Ann") + str("pw") + nameAndVersion; }},
        {"platform block in clear", {2, 103}, 1100, "acc", nullptr,
         [&](const std::string&) { return head() + bytes({0}) + str("acc") + str("Ann") + str("pw") + nameAndVersion + thisPlatformBlock(); }},
        {"platform block as a second RSA block", {63, 103}, 1100, "7", nullptr,
         [&](const std::string& key) {
             return head() + padTo(bytes({0}) + key + bytes({0}) + le(7, 4) + str("Ann") + str("pw") + nameAndVersion, RsaSize) +
                    padTo(thisPlatformBlock(), RsaSize);
         }},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer casePeer;
        useFeatures(c.features);
        g_game.setProtocolVersion(c.version);
        g_game.loginWorld(c.account, "pw", "World", "127.0.0.1", casePeer.port(), "Ann", "token", "key", "");
        // The script field is there before the connection opens.
        exposeProtocol();
        // An empty string still defines the function, unlike null, so the case of an empty result
        // is really exercised.
        if(c.extendedData)
            runLuaChunk(std::string("function protocol.getLoginExtendedData() return '") + c.extendedData + "' end");
        ASSERT_TRUE(casePeer.accept());
        ASSERT_TRUE(pumpUntil([] { return g_game.getProtocolGame()->isConnected(); }));
        // With feature 3 the client waits for the server's challenge before it logs in. The direct
        // call plays that part, and 0x04030201 travels as 1, 2, 3, 4.
        if(g_game.getFeature(3))
            g_game.getProtocolGame()->sendLoginPacket(0x04030201, 9);

        // No case here turns on feature 1, so the frame has no checksum.
        std::string payload = receiveFrame(casePeer, false);
        if(g_game.getFeature(63)) {
            const size_t blocks = g_game.getFeature(103) ? 2 : 1;
            ASSERT_GT(payload.size(), blocks * RsaSize);
            for(size_t i = 0; i < blocks; ++i) {
                // The RSA blocks are the tail of the payload, behind the clear head. With two
                // blocks the first starts 256 bytes from the end and the second 128; each is
                // replaced by text of equal length, so the offsets hold.
                const size_t at = payload.size() - (blocks - i) * RsaSize;
                payload.replace(at, RsaSize, rsaDecipher(payload.substr(at, RsaSize)));
            }
        }
        // The key is read after sending, because each login packet makes a new one.
        EXPECT_EQ(payload, c.expected(keyBytes(g_game.getProtocolGame()->getXteaKey())));
        runLuaChunk("protocol = nil");
        g_game.terminate();
        pumpFor(5ms);
    }
}

TEST_F(LoginPacketTest, EachPacketCarriesANewKey)
{
    // Feature 3 holds back the automatic login, so the two packets compared are the ones sent by
    // hand.
    useFeatures({63, 3});
    login();
    ASSERT_TRUE(connect());
    protocol().sendLoginPacket(0, 0);
    const std::vector<uint32_t> first = protocol().getXteaKey();
    ASSERT_FALSE(receiveFrame(peer, false).empty());
    protocol().sendLoginPacket(0, 0);
    EXPECT_NE(protocol().getXteaKey(), first);
}

TEST_F(LoginPacketTest, PlatformBlockCutsNamesAndAddresses)
{
    PlatformIdentity identity;
    identity.userName = "abcdefghijklmnopqrstuvwxy"; // 25 bytes
    identity.cpuName = "Some CPU";
    // Four different bytes show the order: the block must hold 4, 3, 2, 1.
    identity.memoryMebibytes = 0x01020304;
    identity.macAddresses = {"a1", "a2", "a3", "a4", "a5", "a6"};
    OutputMessage message;
    loginpacket::addPlatformBlock(message, identity);
    EXPECT_EQ(message.getBuffer(), bytes({0}) + str("abcdefghijklmnopqrst") + str("Some CPU") + le(0x01020304, 4) + bytes({4}) + str("a1") +
                                       str("a2") + str("a3") + str("a4"));

    // With no address the block ends in the count, 0. The memory field before it ends in 1, so a
    // missing count would be noticed.
    identity.macAddresses = {};
    OutputMessage none;
    loginpacket::addPlatformBlock(none, identity);
    EXPECT_EQ(none.getBuffer().back(), '\0');
}

TEST(LoginPacketValues, ClientVersionNumbers)
{
    // The result is kept in 16 bits: 70000 - 65536 = 4464, and -1.5 reads as -15, which wraps to
    // 65521. Text that starts with no number gives 0, and "3.2" followed by words gives 320, not
    // 32.
    const std::pair<const char*, int> cases[] = {
        {"3.2 more words", 320}, {"3.21", 321}, {"3", 3},       {"", 0},         {"beta", 0},
        {"1.2.3.4", 1234},       {"12x", 12},  {"70000", 4464}, {"-1.5", 65521}, {"2.0.0-rc1 x", 200},
    };
    for(const auto& [version, number] : cases)
        EXPECT_EQ(loginpacket::clientVersionNumber(version), number) << '"' << version << '"';
}

TEST(LoginPacketValues, AccountNumbers)
{
    // The largest value of 32 bits still fits; one more is refused below, as is text that is not a
    // whole number.
    EXPECT_EQ(loginpacket::accountNumber("4294967295"), 4294967295u);
    EXPECT_EQ(loginpacket::accountNumber("007"), 7u);
    for(const char* text : {"12ab", "4294967296", "1.5", "-"}) {
        // Each text has a capture of its own, so a message from one cannot satisfy the check of
        // another.
        testing::internal::CaptureStderr();
        EXPECT_EQ(loginpacket::accountNumber(text), 0u) << text;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("CAST ERROR: "), std::string::npos) << text;
    }
    // A recorded session logs in with no account: 0, quietly.
    testing::internal::CaptureStderr();
    EXPECT_EQ(loginpacket::accountNumber(""), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A server frame for the options the client now has on.
std::string serverFrame(const std::string& payload, bool checksum, bool sequenced, const std::vector<uint32_t>* key)
{
    std::string body = payload;
    if(key) {
        // The length prefix is enciphered with the payload, and the sum is rounded up to the
        // 8-byte XTEA block: a payload of 2 bytes makes 4, padded to 8.
        body = padTo(le(payload.size(), 2) + payload, (payload.size() + 2 + 7) / 8 * 8);
        xtea::encipher(reinterpret_cast<uint8_t*>(body.data()), body.size(), {(*key)[0], (*key)[1], (*key)[2], (*key)[3]});
    }
    // A packet number takes the place of the checksum, even when both are on. The checksum is
    // taken last, over the enciphered bytes, as the receiver checks it before deciphering.
    if(sequenced)
        body = le(7, 4) + body;
    else if(checksum)
        body = le(stdext::adler32(body.data(), body.size()), 4) + body;
    return le(body.size(), 2) + body;
}

TEST_F(LoginPacketTest, FramingSwitchesAfterTheLogin)
{
    struct Case
    {
        const char* name;
        std::vector<int> features;
    };
    const Case cases[] = {
        {"none", {}}, {"checksum", {1}}, {"xtea", {63}}, {"sequenced", {88}}, {"xtea and sequenced", {1, 63, 88}}, {"decompression", {111}},
        {"all", {1, 63, 88, 111}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer casePeer;
        useFeatures(c.features);
        // The same three switches decide how the test reads the client's frame and how it builds
        // the server's.
        const bool checksum = g_game.getFeature(1), xteaOn = g_game.getFeature(63), sequenced = g_game.getFeature(88);
        ASSERT_TRUE(loginTo(casePeer, "1", "pw"));
        // Held: a connection that ends lets the game drop its protocol.
        const ProtocolGamePtr protocol = g_game.getProtocolGame();
        ProtocolGame& p = *protocol;

        // The login frame: checksummed with feature 1, never enciphered with XTEA.
        const std::string login = receiveFrame(casePeer, checksum);
        ASSERT_FALSE(login.empty());
        EXPECT_EQ(login[0], char(10));

        // The next message uses the options switched on after it.
        p.sendPing();
        const std::string size = casePeer.receive(2);
        ASSERT_EQ(size.size(), 2u);
        std::string body = casePeer.receive(readLe(size, 0, 2));
        if(sequenced) {
            // The login frame is not counted, so the ping is number 0. With features 1 and 88 both
            // on, the login has a checksum but this frame has a number.
            EXPECT_EQ(readLe(body, 0, 4), 0u) << "the first packet number";
            body = body.substr(4);
        } else if(checksum) {
            EXPECT_EQ(readLe(body, 0, 4), stdext::adler32(body.data() + 4, body.size() - 4));
            body = body.substr(4);
        }
        if(xteaOn) {
            // Two length bytes and the one-byte ping make 3, padded to a single block of 8; the
            // length then cuts the filler off again.
            ASSERT_EQ(body.size(), 8u);
            const std::vector<uint32_t> key = p.getXteaKey();
            xtea::decipher(reinterpret_cast<uint8_t*>(body.data()), body.size(), {key[0], key[1], key[2], key[3]});
            body = body.substr(2, readLe(body, 0, 2));
        }
        EXPECT_EQ(body, bytes({29}));

        // Forced decompression: a frame not marked compressed is still inflated,
        // so bytes that are no deflate stream end the connection.
        const std::vector<uint32_t> key = p.getXteaKey();
        casePeer.send(serverFrame(bytes({0xFF, 0xFF}), checksum, sequenced, xteaOn ? &key : nullptr));
        const bool inflates = g_game.getFeature(111);
        if(inflates)
            EXPECT_TRUE(pumpUntil([&] { return !p.isConnected(); }));
        else
            EXPECT_TRUE(pumpUntil([&] { return p.getReceivedMessages() == 1; }));
        // Without feature 111 the two bytes count as one received message. With it they fail to
        // inflate before they are counted.
        EXPECT_EQ(p.getReceivedMessages(), inflates ? 0u : 1u);
        g_game.terminate();
        pumpFor(5ms);
    }
}

TEST_F(LoginPacketTest, PreLoginLineThenNothingUntilTheChallenge)
{
    useFeatures({82, 3, 1});
    login();
    ASSERT_TRUE(connect());
    // The world name goes out as a bare line, without size or checksum, although feature 1 is on.
    EXPECT_EQ(peer.receive(6), "World\n");
    // A short wait shows that no login follows by itself; it comes only once the challenge values
    // are passed in.
    EXPECT_EQ(peer.receive(1, 100ms), "");
    protocol().sendLoginPacket(5, 6);
    const std::string login = receiveFrame(peer, true);
    ASSERT_FALSE(login.empty());
    EXPECT_EQ(login[0], char(10));
}

TEST_F(LoginPacketTest, RefusedLoginWritesNothing)
{
    struct Case
    {
        const char* name;
        std::vector<int> features;
        std::string password;
        const char* logged;
    };
    // The first block takes 1 + 16 + 1 + 4 + 5 + 122 + 7 + 2 = 158 bytes, the password being 120
    // plus its length. In the second case there is no RSA block, but 70000 bytes cannot be
    // expressed in a two-byte length.
    const Case cases[] = {
        {"RSA block larger than the key", {63}, std::string(120, 'p'), "login refused: the login block of 158 bytes does not fit the RSA key of 128 bytes"},
        {"string over the limit", {}, std::string(70000, 'p'), "string length"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer casePeer;
        useFeatures(c.features);
        LogCapture log;
        // Installed before the login, so that the error event is recorded when it is raised.
        gameeventlog::install();
        g_game.loginWorld("1", c.password, "World", "127.0.0.1", casePeer.port(), "Ann", "", "", "");
        ASSERT_TRUE(casePeer.accept());
        EXPECT_TRUE(casePeer.waitClosed());
        EXPECT_EQ(log.count(c.logged), 1);
        // The scripts hear of it; the attempt is over.
        const auto errors = gameeventlog::eventsStartingWith("onLoginError|login refused: ");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.logged), std::string::npos) << errors[0];
        EXPECT_FALSE(g_game.getProtocolGame());
        gameeventlog::uninstall();
        g_game.terminate();
        pumpFor(5ms);
    }
}

TEST_F(LoginPacketTest, RecordingKeepsThePasswordOut)
{
    const std::filesystem::path file = std::filesystem::path("records") / "loginpacket_test.rec";
    // A record left by an earlier run could otherwise be read in place of the new one.
    std::filesystem::remove(file);
    // Feature 63 is off, so the password crosses the connection in clear and only the recording
    // can keep it out of the file.
    useFeatures({82, 2});
    login("127.0.0.1", -1, "loginpacket_test.rec", "acc", "secret-pw");
    ASSERT_TRUE(connect());
    EXPECT_EQ(peer.receive(6), "World\n");
    ASSERT_FALSE(receiveFrame(peer, false).empty());
    protocol().sendPing();
    // A frame of size 1 with the payload 0x0A. The explicit length is needed because the text
    // contains a zero byte.
    peer.send(std::string("\x01\x00\x0A", 3));
    // Waiting for the message makes sure that it has been handled before the session ends and the
    // record is read.
    ASSERT_TRUE(pumpUntil([this] { return protocol().getReceivedMessages() == 1; }));
    const std::string record = endSessionAndReadRecord(file);
    // The record holds its data as lower-case hex, so a search for the plain password would prove
    // nothing. The ping's opcode 29 appears there as 1d.
    const auto hex = [](const std::string& data) {
        std::string out;
        for(const char c : data) {
            out += "0123456789abcdef"[uint8_t(c) >> 4];
            out += "0123456789abcdef"[uint8_t(c) & 15];
        }
        return out;
    };
    EXPECT_EQ(record.find(hex("secret-pw")), std::string::npos) << record;
    EXPECT_NE(record.find(" " + hex("World\n") + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find(" 1d\n"), std::string::npos) << record;
    EXPECT_NE(record.find("< "), std::string::npos) << record;
    std::filesystem::remove(file);
}

} // namespace
