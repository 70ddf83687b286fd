/*
 * Checks the relay wire format and the parsing of WebSocket addresses as pure functions, with no
 * sockets involved. Frames built by proxywire are compared byte for byte with those from the
 * test's own relayFrame and relayData helpers, and a helper-built frame is read back through
 * readHeader.
 */
#include "fakerelay.h"

#include <framework/net/proxywire.h>

#include <gtest/gtest.h>

namespace {

std::string text(const proxywire::BytesPtr& bytes) { return std::string(bytes->begin(), bytes->end()); }

TEST(RelayWire, FramesMatchTheWireLayout)
{
    // Already framed as a game message: the little-endian size 3, then three bytes. relayData adds
    // that size to "abc" itself.
    const proxywire::Bytes message = {3, 0, 'a', 'b', 'c'};
    // The ping value travels as a little-endian u32 payload: 5000 is 0x1388, hence 88 13 00 00.
    EXPECT_EQ(text(proxywire::pingFrame(0xA1B2C3D4, 5000)), relayFrame(0, 0, 0xA1B2C3D4, std::string("\x88\x13\x00\x00", 4)));
    // 2 length bytes, 12 header bytes and 4 payload bytes make 18; a close frame has no payload
    // and stops at 14.
    EXPECT_EQ(proxywire::pingFrame(1, 0)->size(), 18u);
    EXPECT_EQ(text(proxywire::openSessionFrame(0x01020304, 7172)), relayFrame(0x01020304, 0, 7172));
    EXPECT_EQ(text(proxywire::closeSessionFrame(9)), relayFrame(9, 0xFFFFFFFF, 0));
    EXPECT_EQ(proxywire::closeSessionFrame(9)->size(), 14u);
    EXPECT_EQ(text(proxywire::dataFrame(9, 1, 0, message)), relayData(9, 1, 0, "abc"));

    const std::string frame = relayFrame(0x11223344, 0x55667788, 0x99AABBCC);
    // readHeader expects the session id first, so the 2-byte length is skipped.
    const proxywire::FrameHeader header = proxywire::readHeader(reinterpret_cast<const uint8_t*>(frame.data()) + 2);
    EXPECT_EQ(header.sessionId, 0x11223344u);
    EXPECT_EQ(header.packetId, 0x55667788u);
    EXPECT_EQ(header.thirdWord, 0x99AABBCCu);
}

TEST(RelayWire, WebSocketAddresses)
{
    struct Case
    {
        std::string text;
        uint16_t port;
        bool valid;
        bool secure;
        std::string host, wsPort, path;
    };
    const Case cases[] = {
        {"wss://H/path?x=1", 7000, true, true, "H", "7000", "/path?x=1"},
        {"ws://H?x", 0, true, false, "H", "80", "/?x"},
        {"wss://H", 0, true, true, "H", "443", "/"},
        {"ws://H:81/a", 7000, true, false, "H", "81", "/a"},
        {"ws://a:b:c", 5, true, false, "a:b:c", "5", "/"},
        {"ws://[::1]:9000", 7000, true, false, "::1", "9000", "/"},
        {"ws://[::1]", 7000, true, false, "::1", "7000", "/"},
        {"ws://[::1]x", 7000, false, false, "", "", ""},
        {"ws://[::1]:", 7000, false, false, "", "", ""},
        {"ws://[::1", 7000, false, false, "", "", ""},
        {"ws://", 7000, false, false, "", "", ""},
        {"ws://:80", 7000, false, false, "", "", ""},
        {"ws:/H", 7000, false, false, "", "", ""},
        {"relay.example", 7000, false, false, "", "", ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const proxywire::WebSocketAddress address = proxywire::parseWebSocketAddress(c.text, c.port);
        EXPECT_EQ(address.valid, c.valid);
        if(!c.valid)
            continue;
        EXPECT_EQ(address.secure, c.secure);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.wsPort);
        EXPECT_EQ(address.path, c.path);
    }
}

} // namespace
