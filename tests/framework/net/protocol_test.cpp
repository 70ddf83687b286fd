/*
 * Checks the game protocol's framing over real loopback TCP sockets, byte by byte in both
 * directions. A ProtocolLink joins a protocol to a loopback peer, and its encoder builds server
 * frames with the same flags that the protocol was given. Send tests compare what the peer
 * receives with bytes built by hand; receive tests let the peer send frames and look at the
 * payloads and errors that the protocol collected. Receiving starts only once a test calls recv().
 * Log lines, script callbacks, idle time and key generation are checked along the way.
 */
#include "nettest.h"
#include "testprotocol.h"
#include "wireencoder.h"

#include "framework/core/testclock.h"

#include <framework/lua/luainterface.h>
#include <framework/net/neterror.h>
#include <framework/stdext/math.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <ctime>
#include <random>

namespace {

// The cases with XTEA put this key into their flags, so the protocol, the encoder and the blocks
// enciphered by hand all agree on it.
const xtea::Key testKey = {0xA56BABCD, 0x00000000, 0xFFFFFFFF, 0x12345678};

// A protocol connected to a loopback peer, with the flags of the case on.
class ProtocolLink
{
public:
    // The flags are set before connect(), so the first byte on the wire already follows them. The
    // constructor returns once both ends are connected, but it doesn't call recv(): a test that
    // expects input has to do so itself.
    explicit ProtocolLink(const WireFlags& flags) : encoder(flags), m_flags(flags)
    {
        protocol = stdext::make_shared_object<TestProtocol>();
        if(flags.checksum)
            protocol->enableChecksum();
        if(flags.sequenced)
            protocol->enableSequencedPackets();
        if(flags.xtea)
            protocol->enableXteaEncryption();
        if(flags.bigPackets)
            protocol->enableBigPackets();
        protocol->setXteaKey(flags.key[0], flags.key[1], flags.key[2], flags.key[3]);
        protocol->connect("127.0.0.1", peer.port());
        EXPECT_TRUE(peer.accept());
        EXPECT_TRUE(pumpUntil([this] { return protocol->connects == 1; }));
    }
    ~ProtocolLink()
    {
        // The short pump lets the close finish while the peer and the protocol still exist.
        protocol->disconnect(true);
        pumpFor(std::chrono::milliseconds(5));
    }

    void sendPayload(const std::string& payload, bool raw = false)
    {
        auto message = stdext::make_shared_object<OutputMessage>();
        message->setBuffer(payload);
        protocol->send(message, raw);
        // send() leaves the message empty, so a caller that wants to send the same content again
        // has to fill it anew.
        EXPECT_EQ(message->getMessageSize(), 0u);
    }
    // Reads one client frame and gives its body after the size field.
    std::string receiveFrameBody()
    {
        // The size field is little-endian and doesn't count itself: the bytes 0C 00 announce a
        // body of 12. The second loop condition keeps a field that arrived short from being read
        // past its end.
        const int width = m_flags.bigPackets ? 4 : 2;
        const std::string field = peer.receive(static_cast<size_t>(width));
        uint32_t size = 0;
        for(int i = 0; i < width && i < int(field.size()); ++i)
            size |= uint32_t(uint8_t(field[i])) << (8 * i);
        return peer.receive(size);
    }
    // An error ends the wait too, so a broken case fails at once instead of using up the time
    // limit. True therefore doesn't prove that the count was reached, and callers check the errors
    // or payloads afterwards.
    bool receivedCount(size_t count)
    {
        return pumpUntil([&] { return protocol->payloads.size() >= count || !protocol->errors.empty(); });
    }

    LoopbackPeer peer;
    ServerEncoder encoder;
    stdext::shared_object_ptr<TestProtocol> protocol;

private:
    WireFlags m_flags;
};

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The loop variable is unsigned because a byte above 7F in a signed char would give a negative
    // index into the digits.
    for(unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

TEST(ProtocolSend, FramesByFlags)
{
    const std::string payload = "\x0A\x0B";
    // The checksum covers the payload alone. The size field then counts checksum and payload, 4 +
    // 2 = 6, but not its own bytes.
    const std::string adler = littleEndianBytes(stdext::adler32(payload.data(), 2), 4);
    struct Case
    {
        const char* name;
        WireFlags flags;
        std::string expected;
    };
    // Strings with zero bytes are given their length, since a plain literal would end at the first
    // zero.
    const Case cases[] = {
        {"plain", {}, std::string("\x02\x00", 2) + payload},
        {"checksum", {.checksum = true}, std::string("\x06\x00", 2) + adler + payload},
        {"big packets with checksum", {.checksum = true, .bigPackets = true}, std::string("\x06\x00\x00\x00", 4) + adler + payload},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolLink link(c.flags);
        link.sendPayload(payload);
        EXPECT_EQ(hex(link.peer.receive(c.expected.size())), hex(c.expected));
    }
}

TEST(ProtocolSend, RawMessagesCarryNoFrame)
{
    ProtocolLink link({.checksum = true});
    // Raw sending skips the size field and the checksum although the link has checksums on, so
    // exactly the three bytes of text arrive.
    link.sendPayload("abc", true);
    EXPECT_EQ(link.peer.receive(3), "abc");
}

TEST(ProtocolSend, SequenceNumbersCountFromZeroAndMessagesOfOneStepArriveInOrder)
{
    // Both rounds expect the same bytes: with sequence numbers on, the number takes the place of
    // the checksum instead of being added to it.
    for(bool checksum : {false, true}) {
        ProtocolLink link({.checksum = checksum, .sequenced = true});
        for(const char* payload : {"first", "second", "third"})
            link.sendPayload(payload);
        std::string expected;
        uint32_t number = 0;
        // "first" becomes 09 00 for the size, four zero bytes for number 0 and then the text.
        // Nothing is pumped between the three sends, so they have to be queued in order.
        for(const std::string payload : {"first", "second", "third"})
            expected += littleEndianBytes(payload.size() + 4, 2) + littleEndianBytes(number++, 4) + payload;
        EXPECT_EQ(hex(link.peer.receive(expected.size())), hex(expected));
    }
}

TEST(ProtocolSend, XteaBlocksHoldTheInnerLengthAndPadding)
{
    for(bool bigPackets : {false, true}) {
        SCOPED_TRACE(bigPackets);
        const int width = bigPackets ? 4 : 2;
        ProtocolLink link({.checksum = true, .xtea = true, .bigPackets = bigPackets, .key = testKey});
        link.sendPayload("12345");
        std::string body = link.receiveFrameBody();
        // Rounds the inner length field plus the payload up to whole 8-byte blocks: 2 + 5 = 7
        // gives 8, and 4 + 5 = 9 gives 16.
        const size_t blocks = (width + 5 + 7) / 8 * 8;
        ASSERT_EQ(body.size(), 4 + blocks);
        std::string encrypted = body.substr(4);
        // The checksum is taken over the encrypted bytes, so it has to be compared before
        // decipher() overwrites them in place.
        EXPECT_EQ(body.substr(0, 4), littleEndianBytes(stdext::adler32(encrypted.data(), encrypted.size()), 4));
        xtea::decipher(reinterpret_cast<uint8_t*>(encrypted.data()), encrypted.size(), testKey);
        // The inner length is 5, the payload alone, without its own field or the zero bytes that
        // fill the block.
        std::string plain = littleEndianBytes(5, width) + "12345";
        plain.resize(blocks, '\0');
        EXPECT_EQ(hex(encrypted), hex(plain));
    }
}

TEST(ProtocolReceive, FramesOfEachModeArriveWithTheirPayloadAtTheStart)
{
    const std::string repeated(300, 'r');
    struct Case
    {
        const char* name;
        WireFlags flags;
        // Off in the two modes whose frames have no checksum or sequence word in front of the
        // body, as that word is what marks a frame as compressed.
        bool compress;
    };
    const Case cases[] = {
        {"plain", {}, false},
        {"checksum", {.checksum = true}, true},
        {"sequenced", {.sequenced = true}, true},
        {"sequenced with checksum", {.checksum = true, .sequenced = true}, true},
        {"xtea", {.xtea = true, .key = testKey}, false},
        {"xtea with checksum", {.checksum = true, .xtea = true, .key = testKey}, true},
        {"sequenced xtea, big packets", {.sequenced = true, .xtea = true, .bigPackets = true, .key = testKey}, true},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolLink link(c.flags);
        link.protocol->recv();
        // Compressed messages continue one deflate stream, so later ones refer back to earlier ones.
        const std::vector<std::pair<std::string, bool>> messages = {
            {"hello", false}, {repeated, c.compress}, {repeated + "!", c.compress}, {std::string("\0\1\2", 3), false}};
        // All frames go out in a single send, so the protocol can tell them apart only by their
        // size fields.
        std::string wire;
        for(const auto& [payload, compressed] : messages)
            wire += link.encoder.frame(payload, compressed);
        link.peer.send(wire);
        ASSERT_TRUE(link.receivedCount(messages.size()));
        ASSERT_TRUE(link.protocol->errors.empty()) << link.protocol->errors[0].message;
        ASSERT_EQ(link.protocol->payloads.size(), messages.size());
        // The last payload begins with a zero byte, so this also shows that the length comes from
        // the frame and not from a terminator.
        for(size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(link.protocol->payloads[i], messages[i].first);
    }
}

TEST(ProtocolReceive, SequenceWordTellsCompressionByItsTopBits)
{
    ProtocolLink link({.sequenced = true});
    link.protocol->recv();
    const std::string deflated = link.encoder.deflate("packed");
    // BFFFFFFF has the top bit set but not the next one, and its body is taken as it stands;
    // C0000000 has both set, and its body is inflated. So both bits are needed. The lower bits
    // aren't held against an expected number, or BFFFFFFF would fail as the first frame.
    link.peer.send(link.encoder.sizeField(4 + 3) + littleEndianBytes(0xBFFFFFFF, 4) + "raw" +
                   link.encoder.sizeField(uint32_t(4 + deflated.size())) + littleEndianBytes(0xC0000000, 4) + deflated);
    ASSERT_TRUE(link.receivedCount(2));
    EXPECT_EQ(link.protocol->payloads, (std::vector<std::string>{"raw", "packed"}));
}

TEST(ProtocolReceive, ForcedDecompressionInflatesEveryMessage)
{
    ProtocolLink link({.checksum = true});
    link.protocol->enableForcedDecompression();
    link.protocol->recv();
    const std::string deflated = link.encoder.deflate("always");
    // The check word is a real checksum here, not the zero that otherwise marks a compressed
    // frame, so only the forced mode can cause the inflating. The 1 passed to zlib's adler32 is
    // the start value of an Adler-32 sum.
    link.peer.send(link.encoder.sizeField(uint32_t(4 + deflated.size())) +
                   littleEndianBytes(adler32(1, reinterpret_cast<const Bytef*>(deflated.data()), uInt(deflated.size())), 4) + deflated);
    ASSERT_TRUE(link.receivedCount(1));
    EXPECT_EQ(link.protocol->payloads, (std::vector<std::string>{"always"}));
}

// Each bad frame is logged, dropped and ends the connection through onError.
TEST(ProtocolReceive, BadFramesEndTheConnection)
{
    struct Case
    {
        const char* name;
        WireFlags flags;
        std::function<std::string(ServerEncoder&)> wire;
        std::string logLine;
    };
    // Builds an encrypted body whose inner length and block size are chosen freely, so the two can
    // contradict each other. The filler is 'p' up to blockSize, and the outer size field is
    // correct, so the outer frame itself is well formed.
    const auto xteaBody = [](ServerEncoder& e, uint32_t innerLength, size_t blockSize) {
        std::string block = littleEndianBytes(innerLength, 2);
        block.resize(blockSize, 'p');
        xtea::encipher(reinterpret_cast<uint8_t*>(block.data()), block.size(), testKey);
        return e.sizeField(uint32_t(block.size())) + block;
    };
    // The checksum message counts the size field as well, 2 + 6 = 8, while the invalid size
    // messages give the body alone. 12 bytes are one and a half XTEA blocks. An inner length of 7
    // plus its 2-byte field needs 9 bytes, one more than the block has.
    const Case cases[] = {
        {"bad checksum", {.checksum = true},
         [](ServerEncoder& e) { return e.sizeField(6) + littleEndianBytes(12345, 4) + "ab"; },
         "got a network message with invalid checksum, size: 8"},
        {"encrypted part not whole blocks", {.xtea = true, .key = testKey},
         [&](ServerEncoder& e) { return xteaBody(e, 2, 12); }, "invalid encrypted network message 12"},
        {"inner length beyond the blocks", {.xtea = true, .key = testKey},
         [&](ServerEncoder& e) { return xteaBody(e, 7, 8); }, "invalid decrypted network message"},
        {"inner length that wraps around", {.xtea = true, .bigPackets = true, .key = testKey},
         [](ServerEncoder& e) {
             // In 32 bits FFFFFFFE + 4 wraps to 2, which would pass a test of "length plus field
             // fits in 8 bytes". The length has to be compared in a way that can't overflow.
             std::string block = littleEndianBytes(0xFFFFFFFE, 4) + "pppp";
             xtea::encipher(reinterpret_cast<uint8_t*>(block.data()), 8, testKey);
             return e.sizeField(8) + block;
         },
         "invalid decrypted network message"},
        {"broken deflate data", {.checksum = true},
         [](ServerEncoder& e) { return e.sizeField(4 + 4) + littleEndianBytes(0, 4) + "\xFF\xFF\xFF\xFF"; },
         "failed to decompress message"},
        {"inflates beyond the message buffer", {.checksum = true},
         [](ServerEncoder& e) {
             // The repeated letter deflates to a small frame that passes the size check, so the
             // limit can be hit only while inflating.
             const std::string deflated = e.deflate(std::string(400000, 'z'));
             return e.sizeField(uint32_t(4 + deflated.size())) + littleEndianBytes(0, 4) + deflated;
         },
         "InputMessage max buffer size reached"},
        {"body shorter than its check word", {.checksum = true},
         [](ServerEncoder& e) { return e.sizeField(3) + "abc"; }, "got a network message with invalid size: 3"},
        // Only the size field is sent: the 4 GiB body must be refused before it is read.
        {"body larger than the message buffer", {.bigPackets = true},
         [](ServerEncoder& e) { return e.sizeField(0xFFFFFFF0); }, "got a network message with invalid size: 4294967280"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ProtocolLink link(c.flags);
        link.protocol->recv();
        link.peer.send(c.wire(link.encoder));
        ASSERT_TRUE(pumpUntil([&] { return !link.protocol->errors.empty(); }));
        EXPECT_TRUE(link.peer.waitClosed());
        // Gives a second error or log line the time to show up before the exact counts below.
        pumpFor(std::chrono::milliseconds(5));
        // In words for the person who reads the log: no function names of the program.
        EXPECT_EQ(log.count("ERROR: Unreadable message from the server: " + c.logLine), 1);
        EXPECT_EQ(log.count("[C++]"), 0);
        EXPECT_TRUE(link.protocol->payloads.empty());
        ASSERT_EQ(link.protocol->errors.size(), 1u);
        EXPECT_EQ(link.protocol->errors[0].value, neterror::BadMessage);
        EXPECT_FALSE(link.protocol->isConnected());
        EXPECT_EQ(log.count("Protocol disconnect initiated by server/peer or transport (tcp)"), 1);
    }
}

TEST(ProtocolReceive, ReadTimeoutReachesScriptsOnceWithTheTimedOutCode)
{
    // Set up before the link, so the connection's read already runs under the 50 ms limit. The 200
    // ms pump further down is four times that, enough for a repeated time-out to be noticed.
    ShortTimeouts timeouts(std::chrono::milliseconds(50));
    LogCapture log;
    ProtocolLink link({});
    // Running the chunk sets the counter to 0 and returns the handler. call(0, 1) leaves that
    // function on the Lua stack, and setField() takes it from there as the protocol's onError.
    luaInterface.loadBuffer("netErrors = 0 return function(self, message, code) netErrorCode = code; netErrors = netErrors + 1 end", "@test.lua");
    luaInterface.call(0, 1);
    link.protocol->setField("onError");
    link.protocol->recv();

    ASSERT_TRUE(pumpUntil([&] { return !link.protocol->errors.empty(); }));
    pumpFor(std::chrono::milliseconds(200));
    ASSERT_EQ(link.protocol->errors.size(), 1u);
    EXPECT_EQ(link.protocol->errors[0].value, 10060);
    EXPECT_FALSE(link.protocol->isConnected());
    // The code goes to scripts; the log says it in words.
    EXPECT_EQ(log.count("WARNING: Protocol transport error (tcp): "), 1);
    EXPECT_EQ(log.count("10060"), 0);

    luaInterface.getGlobal("netErrorCode");
    EXPECT_EQ(luaInterface.popValue<int>(), 10060);
    luaInterface.getGlobal("netErrors");
    EXPECT_EQ(luaInterface.popValue<int>(), 1);
    link.protocol->pushFieldsTable();
    luaInterface.pop();
    // The Lua state is shared by the whole test program, so the globals are removed again.
    for(const char* name : {"netErrorCode", "netErrors"}) {
        luaInterface.pushNil();
        luaInterface.setGlobal(name);
    }
}

TEST(ProtocolReceive, PeerCloseIsATransportErrorAndDisconnectLogsOnce)
{
    LogCapture log;
    ProtocolLink link({});
    link.protocol->recv();
    link.peer.closeClient();
    ASSERT_TRUE(pumpUntil([&] { return !link.protocol->errors.empty(); }));
    EXPECT_FALSE(link.protocol->isConnected());
    EXPECT_EQ(log.count("WARNING: Protocol transport error (tcp): The server closed the connection"), 1);
    EXPECT_EQ(log.count("Protocol disconnect initiated by server/peer or transport (tcp)"), 1);

    // A later connect and disconnect adds no second line.
    link.protocol->connect("127.0.0.1", link.peer.port());
    link.protocol->disconnect(true);
    // The shortened text matches the line for a local disconnect as well as the one for the
    // server's, so neither may have been added.
    EXPECT_EQ(log.count("Protocol disconnect initiated by"), 1);
}

// A connection that never opened: one warning in words, no disconnect line.
TEST(ProtocolReceive, RefusedConnectionLogsOnlyWhyItFailed)
{
    LogCapture log;
    // Keeps hold of a port on which connections are refused, so the outcome doesn't depend on what
    // else runs on the machine.
    const ReservedLoopbackPort refused;
    auto protocol = stdext::make_shared_object<TestProtocol>();
    protocol->connect("127.0.0.1", refused.port());
    ASSERT_TRUE(pumpUntil([&] { return !protocol->errors.empty(); }));
    pumpFor(std::chrono::milliseconds(5));
    EXPECT_EQ(protocol->errors[0].value, 10061);
    EXPECT_EQ(log.count("WARNING: Protocol transport error (tcp): Connection refused"), 1);
    EXPECT_EQ(log.count("10061"), 0);
    EXPECT_EQ(log.count("Protocol disconnect initiated by"), 0);
}

// The idle time restarts on connect and on every received chunk, also one
// that completes no message; without a connection it is -1.
TEST(Protocol, IdleTimeRestartsOnEveryReceivedChunk)
{
    // Program time moves only through advanceMillis(), which is why the idle times can be compared
    // exactly.
    TestClock clock;
    EXPECT_EQ(stdext::make_shared_object<TestProtocol>()->getIdleMillis(), -1);
    ProtocolLink link({});
    EXPECT_EQ(link.protocol->getIdleMillis(), 0);
    clock.advanceMillis(700);
    EXPECT_EQ(link.protocol->getIdleMillis(), 700);

    link.protocol->recv();
    // Announces a body of 3 bytes and sends none of it: the idle time goes back to 0 although
    // there is no message yet. The "abc" below completes the frame and restarts the time again.
    link.peer.send(std::string("\x03\x00", 2));
    EXPECT_TRUE(pumpUntil([&] { return link.protocol->getIdleMillis() == 0; }));
    clock.advanceMillis(300);
    EXPECT_EQ(link.protocol->getIdleMillis(), 300);
    link.peer.send("abc");
    ASSERT_TRUE(link.receivedCount(1));
    EXPECT_EQ(link.protocol->getIdleMillis(), 0);

    link.protocol->disconnect(true);
    EXPECT_EQ(link.protocol->getIdleMillis(), -1);
}

TEST(Protocol, GeneratedKeysAreFreshAndNotTheTimeSeeded)
{
    auto protocol = stdext::make_shared_object<Protocol>();
    // Taken before the first key is made, so a key seeded with the time would use this second or a
    // slightly later one. The loop tries two seconds on either side.
    const std::time_t now = std::time(nullptr);
    protocol->generateXteaKey();
    const std::vector<uint32_t> first = protocol->getXteaKey();
    protocol->generateXteaKey();
    EXPECT_NE(first, protocol->getXteaKey());
    for(std::time_t seed = now - 2; seed <= now + 2; ++seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        // Comparing the first word is enough, because a generator seeded with the time would give
        // its first output as that word.
        EXPECT_NE(first[0], random()) << "key taken from the time " << seed;
    }
}

} // namespace
