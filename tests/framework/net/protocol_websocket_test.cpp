/*
 * Runs the game protocol over a WebSocket to a local test server. Game frames form a byte stream
 * of their own inside the WebSocket messages: a message may hold part of a frame, nothing at all
 * or thousands of frames, and the protocol has to put them together by their size fields. In the
 * other direction, each sent message travels as one binary WebSocket message. A WebSocketLink
 * connects the two ends, and a test has to call recv() before payloads can arrive.
 */
#include "nettest.h"
#include "testprotocol.h"
#include "wireencoder.h"
#include "wstestserver.h"

#include "framework/core/testclock.h"

#include <framework/stdext/math.h>

#include <gtest/gtest.h>

#include <random>

namespace {

// A protocol on a WebSocket to the test server.
struct WebSocketLink
{
    // Of the flags only the checksum is passed on to the protocol; the encoder gets them all. A
    // test that uses another flag has to turn it on in the protocol as well.
    explicit WebSocketLink(const WireFlags& flags = {}) : encoder(flags)
    {
        protocol = stdext::make_shared_object<TestProtocol>();
        if(flags.checksum)
            protocol->enableChecksum();
        protocol->connectWebSocket("ws://127.0.0.1:" + std::to_string(server.port()) + "/game");
        EXPECT_TRUE(pumpUntil([this] { return protocol->connects == 1; }));
        EXPECT_TRUE(protocol->isConnected());
    }
    ~WebSocketLink()
    {
        protocol->disconnect(true);
        pumpFor(std::chrono::milliseconds(5));
    }
    bool receivedCount(size_t count)
    {
        // Stops at the first error too, so callers still have to look at the payloads.
        return pumpUntil([&] { return protocol->payloads.size() >= count || !protocol->errors.empty(); });
    }

    WsTestServer server;
    ServerEncoder encoder;
    stdext::shared_object_ptr<TestProtocol> protocol;
};

TEST(ProtocolWebSocket, WebSocketAddressesChooseTheWebSocketTransport)
{
    LogCapture log;
    // Nothing is pumped between connect() and disconnect(), so no server is needed: the log line
    // alone tells which transport was chosen.
    for(const char* address : {"ws://127.0.0.1", "wss://127.0.0.1/game"}) {
        auto protocol = stdext::make_shared_object<TestProtocol>();
        protocol->connect(address, 7172);
        EXPECT_TRUE(protocol->isConnecting());
        protocol->disconnect(true);
    }
    EXPECT_EQ(log.count("Protocol disconnect initiated by client/local code (websocket)"), 2);
}

// A WebSocket message that holds only part of a frame restarts the idle time too.
TEST(ProtocolWebSocket, IdleTimeRestartsOnEveryReceivedMessage)
{
    TestClock clock;
    WebSocketLink link;
    EXPECT_EQ(link.protocol->getIdleMillis(), 0);
    clock.advanceMillis(500);
    EXPECT_EQ(link.protocol->getIdleMillis(), 500);
    link.protocol->recv();
    // One byte is only half of the 2-byte size field, so not even the length of the frame is known
    // yet.
    link.server.send(std::string("\x03", 1));
    EXPECT_TRUE(pumpUntil([&] { return link.protocol->getIdleMillis() == 0; }));
    EXPECT_TRUE(link.protocol->payloads.empty());
    link.protocol->disconnect(true);
    EXPECT_EQ(link.protocol->getIdleMillis(), -1);
}

TEST(ProtocolWebSocket, SentMessagesAreOneFramedBinaryMessageEach)
{
    LogCapture log;
    WebSocketLink link({.checksum = true});
    for(const std::string payload : {"\x0A\x0B", "third"}) {
        auto message = stdext::make_shared_object<OutputMessage>();
        message->setBuffer(payload);
        link.protocol->send(message);
        EXPECT_EQ(message->getMessageSize(), 0u);
    }
    const auto received = link.server.waitMessages(2);
    ASSERT_EQ(received.size(), 2u);
    // The size is 6: 4 bytes of checksum and 2 of payload. For the second message, skipping 2 + 4
    // bytes leaves the text.
    EXPECT_EQ(received[0].bytes, std::string("\x06\x00", 2) + littleEndianBytes(stdext::adler32("\x0A\x0B", 2), 4) + "\x0A\x0B");
    EXPECT_EQ(received[1].bytes.substr(6), "third");
    EXPECT_TRUE(received[1].binary);

    link.protocol->disconnect(true);
    EXPECT_EQ(log.count("Protocol disconnect initiated by client/local code (websocket)"), 1);
}

TEST(ProtocolWebSocket, FramesCutAnywhereAcrossMessagesArriveWhole)
{
    WebSocketLink link;
    // A fixed seed gives the same lengths and cuts on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::string> payloads;
    std::string stream;
    // Well over 64 KiB in all, so consumed bytes get moved out of the buffer on the way.
    for(int i = 0; i < 24; ++i) {
        // Each payload has a letter of its own, 'a' to 'x', and 1 to 20000 bytes, so bytes that
        // slip into a neighbouring frame show up in the comparison.
        std::string payload(random() % 20000 + 1, 'a' + char(i));
        payloads.push_back(payload);
        stream += link.encoder.frame(payload);
    }
    link.protocol->recv();
    // A length of 0 sends an empty message and leaves the position alone; the loop then draws
    // again. The minimum keeps the last cut inside the stream.
    for(size_t at = 0; at < stream.size();) {
        // Some of the cuts are empty messages.
        const size_t length = std::min<size_t>(random() % 9000, stream.size() - at);
        link.server.send(stream.substr(at, length));
        at += length;
    }
    ASSERT_TRUE(link.receivedCount(payloads.size()));
    ASSERT_TRUE(link.protocol->errors.empty()) << link.protocol->errors[0].message;
    EXPECT_EQ(link.protocol->payloads, payloads);
}

TEST(ProtocolWebSocket, OneSplitFrameGivesOneMessageAndTwoInOneGiveTwoOnRequest)
{
    WebSocketLink link;
    // The test protocol no longer asks for the next message itself, so each recv() may deliver one
    // payload at most.
    link.protocol->keepReceiving = false;
    link.protocol->recv();
    const std::string frame = link.encoder.frame("split in three");
    // The frame has 16 bytes and is cut into 1, 5 and 10: the first cut splits the size field, and
    // an empty message lies between the pieces.
    link.server.send(frame.substr(0, 1));
    link.server.send("");
    link.server.send(frame.substr(1, 5));
    link.server.send(frame.substr(6));
    ASSERT_TRUE(link.receivedCount(1));
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(link.protocol->payloads, (std::vector<std::string>{"split in three"}));

    link.protocol->recv();
    link.server.send(link.encoder.frame("one") + link.encoder.frame("two"));
    ASSERT_TRUE(link.receivedCount(2));
    pumpFor(std::chrono::milliseconds(20));
    // "two" has already arrived in the same WebSocket message but must wait in the buffer. The
    // next recv() delivers it without any new data from the server.
    EXPECT_EQ(link.protocol->payloads.size(), 2u);
    link.protocol->recv();
    ASSERT_TRUE(link.receivedCount(3));
    EXPECT_EQ(link.protocol->payloads.back(), "two");
}

TEST(ProtocolWebSocket, ManyFramesInOneMessageAreReadOneAfterAnother)
{
    WebSocketLink link;
    link.protocol->recv();
    // Empty frames are 2 bytes each, so 50000 of them are waiting at once. A reader that called
    // itself for each buffered frame would nest that deep and could run out of stack.
    const size_t count = 50000;
    std::string message;
    for(size_t i = 0; i < count; ++i)
        message += link.encoder.frame("");
    message += link.encoder.frame("last");
    link.server.send(message);
    ASSERT_TRUE(link.receivedCount(count + 1));
    EXPECT_EQ(link.protocol->payloads.back(), "last");
}

TEST(ProtocolWebSocket, PeerCloseReachesOnErrorAsAWebSocketTransportError)
{
    LogCapture log;
    WebSocketLink link;
    link.protocol->recv();
    // 1001 is the WebSocket close code for an endpoint that is going away. Even such an orderly
    // close has to end in onError.
    link.server.close(1001);
    ASSERT_TRUE(pumpUntil([&] { return !link.protocol->errors.empty(); }));
    EXPECT_EQ(link.protocol->errors.size(), 1u);
    EXPECT_FALSE(link.protocol->isConnected());
    EXPECT_EQ(log.count("WARNING: Protocol transport error (websocket): "), 1);
    EXPECT_EQ(log.count("Protocol disconnect initiated by server/peer or transport (websocket)"), 1);
}

} // namespace
