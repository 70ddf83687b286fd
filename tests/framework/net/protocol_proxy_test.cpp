/*
 * Plays a relay and a game server by hand around one protocol object. The protocol sends and
 * receives through the global g_proxy, which keeps a link to the fake relay; the tests read the
 * relay's frames and answer with frames of their own. g_proxy has to be initialised before a proxy
 * is added, and the protocol has to be connected before a session id exists to answer on. Answers
 * reach the protocol only while the test pumps.
 */
#include "fakerelay.h"
#include "nettest.h"
#include "testprotocol.h"
#include "wireencoder.h"

#include <framework/net/proxymanager.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A game protocol over a relay session, the relay and the game server faked by the test.
class ProtocolOverRelayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_proxy.init();
        protocol = stdext::make_shared_object<TestProtocol>();
    }
    void TearDown() override
    {
        // The protocol gives up its session while g_proxy is still running; the pump at the end
        // lets work that is still queued finish before the next test.
        protocol->disconnect(true);
        g_proxy.terminate();
        protocol = nullptr;
        pumpFor(10ms);
    }

    // Connects through "proxy" and gives the session id that the relay saw opened.
    uint32_t connectThroughRelay(uint16_t port = 7172)
    {
        g_proxy.addProxy("127.0.0.1", relay.port(), 0);
        protocol->connect("proxy", port);
        // A relay session counts as connected inside connect() itself, before the relay has even
        // accepted the link, so nothing is pumped here.
        EXPECT_EQ(protocol->connects, 1);
        EXPECT_TRUE(relay.acceptReady());
        // Session 0 carries the link's own pings, so the opening frame is the one with another
        // session id and packet id 0. Its third word holds the game port.
        const auto open = relay.readUntil([](const RelayFrame& f) { return f.sessionId != 0 && f.packetId == 0; }, 2s);
        EXPECT_TRUE(open);
        if(!open)
            return 0;
        EXPECT_EQ(open->thirdWord, port);
        return open->sessionId;
    }
    void sendPayload(const std::string& payload)
    {
        auto message = stdext::make_shared_object<OutputMessage>();
        message->setBuffer(payload);
        protocol->send(message);
    }

    TestTime time;
    FakeRelay relay;
    stdext::shared_object_ptr<TestProtocol> protocol;
};

TEST_F(ProtocolOverRelayTest, ReachesTheGamePeerBothWays)
{
    protocol->enableChecksum();
    const uint32_t id = connectThroughRelay(7171);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());

    sendPayload("login");
    // Packet 0 opened the session, so data starts at packet 1. The payload is a whole game frame:
    // for "login" 2 bytes of size, 4 of checksum and 5 of text.
    const auto data = relay.readUntil([&](const RelayFrame& f) { return f.sessionId == id && f.packetId == 1; });
    ASSERT_TRUE(data);
    WireFlags flags;
    flags.checksum = true;
    ServerEncoder encoder(flags);
    EXPECT_EQ(data->payload, encoder.frame("login"));

    relay.send(relayFrame(id, 1, 1, encoder.frame("world")) + relayFrame(id, 2, 1, encoder.frame("again")));
    ASSERT_TRUE(pumpUntil([&] { return protocol->payloads.size() == 2; }));
    EXPECT_EQ(protocol->payloads[0], "world");
    EXPECT_EQ(protocol->payloads[1], "again");
    EXPECT_TRUE(protocol->errors.empty());
}

TEST_F(ProtocolOverRelayTest, SessionEndReachesOnErrorOnce)
{
    LogCapture log;
    const uint32_t id = connectThroughRelay();
    relay.send(relayFrame(id, proxywire::ClosePacketId, 0));
    ASSERT_TRUE(pumpUntil([&] { return !protocol->errors.empty(); }));
    pumpFor(50ms);
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors[0].value, 2);
    EXPECT_EQ(log.count("Protocol local disconnect reason: The server closed the connection"), 1);
    EXPECT_FALSE(protocol->isConnected());
    // A second report of the same session's end must be swallowed, or scripts would handle one
    // disconnect twice.
    protocol->onLocalDisconnected(NetError{2, "End of file"});
    pumpFor(20ms);
    EXPECT_EQ(protocol->errors.size(), 1u);
}

TEST_F(ProtocolOverRelayTest, ShortAndBigPacketsAreRefused)
{
    const uint32_t id = connectThroughRelay();
    ASSERT_NE(id, 0u);
    // Shorter than its size field: dropped without an error.
    protocol->onProxyPacket(std::make_shared<std::vector<uint8_t>>(1, 0x05));
    pumpFor(20ms);
    EXPECT_TRUE(protocol->errors.empty());
    EXPECT_TRUE(protocol->isConnected());

    // A 4-byte size field cannot travel in a relay frame: refused, not cut.
    protocol->enableBigPackets();
    sendPayload("big");
    // The refusal is raised inside send(), so the error is there without pumping.
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors[0].value, 10040);
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_TRUE(relay.readUntil([&](const RelayFrame& f) { return f.sessionId == id && f.packetId == proxywire::ClosePacketId; }));
}

TEST_F(ProtocolOverRelayTest, LoopbackAddressIsARelaySessionOnlyWhileProxiesAreConfigured)
{
    LoopbackPeer peer;
    protocol->connect("127.0.0.1", peer.port());
    // A plain TCP connect finishes only while pumping, so the count is still 0 here. After
    // addProxy() the same address becomes a relay session, and the count goes to 2 within
    // connect().
    EXPECT_EQ(protocol->connects, 0);
    EXPECT_TRUE(peer.accept());
    EXPECT_TRUE(pumpUntil([&] { return protocol->connects == 1; }));
    protocol->disconnect(true);

    g_proxy.addProxy("127.0.0.1", relay.port(), 0);
    protocol->connect("127.0.0.1", 7172);
    EXPECT_EQ(protocol->connects, 2);
    EXPECT_TRUE(protocol->isConnected());
    EXPECT_TRUE(relay.acceptReady());
    EXPECT_TRUE(relay.readUntil([](const RelayFrame& f) { return f.sessionId != 0 && f.packetId == 0 && f.thirdWord == 7172; }, 2s));
}

} // namespace
