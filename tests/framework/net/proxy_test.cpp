/*
 * Tests a single proxy link against a fake relay, over raw TCP and over WebSocket. A link
 * connects, sends a ping and becomes Ready on the pong; after a bad frame, a time-out or a failed
 * connect it drops the connection and tries again on its next tick. Two clocks are in play:
 * time-outs and ping intervals follow program time, which stands still until a test advances it,
 * while the ticks run in real time. Tests therefore advance the one and then wait a little in the
 * other.
 */
#include "fakerelay.h"
#include "linkfixture.h"
#include "nettest.h"
#include "wstestserver.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// One link to a fake relay, at frozen time.
template<class Relay>
class LinkFixture : public ProxyLinkFixture
{
protected:
    TestTime time;
    Relay relay;
};

class ProxyLinkTest : public LinkFixture<FakeRelay>
{
protected:
    void startProxy(int32_t priority = 0)
    {
        proxy = std::make_shared<Proxy>(io, "127.0.0.1", relay.port(), priority);
        proxy->start();
    }
    bool waitState(int32_t state) { return pumpUntil([&] { return proxy->getState() == state; }); }
};

TEST_F(ProxyLinkTest, FirstPingThenReadyOnPong)
{
    startProxy();
    ASSERT_TRUE(relay.accept());
    const auto ping = relay.readFrame();
    ASSERT_TRUE(ping);
    // The length counts three 4-byte header words and the 4-byte payload, 12 + 4 = 16, but not its
    // own 2 bytes. The payload carries the last measured ping, still 0 here.
    EXPECT_EQ(ping->length, 16);
    EXPECT_EQ(ping->sessionId, 0u);
    EXPECT_EQ(ping->packetId, 0u);
    EXPECT_EQ(ping->thirdWord, proxywire::clientInstanceNumber());
    EXPECT_EQ(ping->payload, std::string(4, '\0'));
    EXPECT_EQ(proxy->getState(), Proxy::Connected);

    // Connected means only that the transport is open; an empty frame for session 0, the pong,
    // makes the link Ready. With time frozen the measured ping is 0.
    relay.send(relayFrame(0, 0, 0));
    EXPECT_TRUE(waitState(Proxy::Ready));
    EXPECT_EQ(proxy->getPing(), 0);

    // A ready link is pinged again once 5 seconds have passed.
    time.advance(4999ms);
    // 700 ms of real time include at least one 500 ms tick, so the link had its chance to ping and
    // rightly didn't.
    EXPECT_FALSE(relay.readFrame(700ms));
    time.advance(1ms);
    const auto second = relay.readFrame();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->sessionId, 0u);
}

TEST_F(ProxyLinkTest, DebugLineCountsFramesAndBytes)
{
    startProxy(10);
    ASSERT_TRUE(relay.acceptReady());
    ASSERT_TRUE(waitState(Proxy::Ready));
    // The pong is 2 + 12 = 14 bytes and the ping 2 + 12 + 4 = 18, so the length fields are counted
    // as well.
    const std::string expected = "P: 10 RP: 0 In: 1 (14)  Out: 1 (18) Conns: 1 Sess: 0 R: 127.0.0.1";
    EXPECT_TRUE(pumpUntil([&] { return proxy->getDebugInfo() == expected; })) << proxy->getDebugInfo();
}

TEST_F(ProxyLinkTest, BadFramesDropTheLinkAndTheNextTickReconnects)
{
    // 11 bytes are one short of the three header words. The other frame is complete, but its
    // message claims 100 bytes where only 36 follow.
    const std::string shortBody = u16Bytes(11) + std::string(11, '\0');
    const std::string messageLongerThanFrame = relayFrame(7, 1, 0, u16Bytes(100) + std::string(36, 'x'));
    startProxy();
    // The first connection counts as an attempt, and each bad frame has to add exactly one more.
    int attempts = 1;
    ASSERT_TRUE(relay.accept());
    for(const std::string& bad : {shortBody, messageLongerThanFrame}) {
        ASSERT_TRUE(relay.answerPing());
        ASSERT_TRUE(waitState(Proxy::Ready));
        relay.send(bad);
        EXPECT_TRUE(relay.linkClosed());
        EXPECT_EQ(proxy->getPing(), Proxy::DroppedPing);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(relay.accept(2s));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
        EXPECT_EQ(proxy->getConnectionAttempts(), uint32_t(++attempts));
    }
}

TEST_F(ProxyLinkTest, UnansweredPingTimesOutAndTheLinkIsReplaced)
{
    LogCapture log;
    startProxy();
    ASSERT_TRUE(relay.acceptReady());
    ASSERT_TRUE(waitState(Proxy::Ready));
    time.advance(5000ms);
    ASSERT_TRUE(relay.readFrame()); // the second ping, never answered

    // Exactly 120000 ms are still within the limit. The pump gives a tick the chance to drop the
    // link too early, and one more millisecond then has to end it.
    time.advance(120000ms);
    pumpFor(700ms);
    EXPECT_EQ(proxy->getState(), Proxy::Ready);
    time.advance(1ms);
    EXPECT_TRUE(relay.linkClosed());
    const std::string line = "Proxy 127.0.0.1:" + std::to_string(relay.port()) + " ping timeout after 120001 ms.";
    EXPECT_TRUE(pumpUntil([&] { return log.count(line) == 1; }));
    EXPECT_EQ(proxy->getPing(), Proxy::DroppedPing);

    // The new link's first ping reports the dropped value.
    ASSERT_TRUE(relay.accept());
    const auto ping = relay.readFrame();
    ASSERT_TRUE(ping);
    // The bytes are 1388 in hex with the low byte first, which is 5000.
    EXPECT_EQ(ping->payload, std::string("\x88\x13\x00\x00", 4));
}

TEST_F(ProxyLinkTest, TerminatedLinkClosesAndStopsRetrying)
{
    startProxy();
    ASSERT_TRUE(relay.acceptReady());
    proxy->terminate();
    EXPECT_TRUE(relay.linkClosed());
    // 1200 ms cover two ticks, so a link that still retried would have shown up by now.
    EXPECT_FALSE(relay.accept(1200ms));
    // Only the fixture's own pointer may remain. A timer or handler that still held the link would
    // keep it alive after terminate().
    EXPECT_TRUE(pumpUntil([&] { return proxy.use_count() == 1; }));
}

} // namespace

namespace {

using WebSocketLinkTest = LinkFixture<WsTestServer>;

TEST_F(WebSocketLinkTest, FramesTravelInBinaryMessagesCutFromOneStream)
{
    const std::string authority = "127.0.0.1:" + std::to_string(relay.port());
    // The port inside the URL is the one that is dialled; the 7000 passed beside it isn't used for
    // the connection.
    proxy = std::make_shared<Proxy>(io, "ws://" + authority + "/relay?v=1", 7000, 0);
    proxy->start();
    ASSERT_TRUE(relay.waitHandshake());
    EXPECT_EQ(relay.requestTarget(), "/relay?v=1");
    EXPECT_EQ(relay.requestHost(), authority);

    const auto messages = relay.waitMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].binary);
    // The message holds the same bytes as the first ping on a raw link, with the 2-byte length in
    // front, although WebSocket messages have limits of their own.
    EXPECT_EQ(messages[0].bytes, relayFrame(0, 0, proxywire::clientInstanceNumber(), std::string(4, '\0')));

    // A pong split over two messages counts once the second arrives.
    const std::string pong = relayFrame(0, 0, 0);
    // 5 of the pong's 14 bytes: the length field is complete, but the header isn't, so the link
    // must stay Connected.
    relay.send(pong.substr(0, 5));
    pumpFor(100ms);
    EXPECT_EQ(proxy->getState(), Proxy::Connected);
    relay.send(pong.substr(5));
    EXPECT_TRUE(pumpUntil([&] { return proxy->getState() == Proxy::Ready; }));

    // Every frame of one message is read: a second pong, then one that breaks the link.
    relay.send(relayFrame(0, 0, 0) + u16Bytes(11) + std::string(11, '\0'));
    EXPECT_TRUE(relay.waitClientGone());
    // Two pongs of 14 bytes make 28, which shows that the first frame of the message was read
    // before the second one broke the link.
    EXPECT_TRUE(pumpUntil([&] { return proxy->getDebugInfo().find(" In: 2 (28) ") != std::string::npos; })) << proxy->getDebugInfo();
    EXPECT_TRUE(pumpUntil([&] { return proxy->getConnectionAttempts() >= 2; }));
}

// A "wss" link checks the relay's certificate against the trusted roots and
// the host it was given.
TEST_F(WebSocketLinkTest, SecureLinkNeedsATrustedCertificateNamingTheHost)
{
    // Each refused case fails for one reason only: "stranger" has the right name but another root,
    // and "otherName" is served with its own root trusted but names a different host.
    TestCertificates certificates("IP:127.0.0.1");
    TestCertificates stranger("IP:127.0.0.1");
    TestCertificates otherName("DNS:relay.invalid");
    if(!certificates.ok() || !stranger.ok() || !otherName.ok())
        GTEST_SKIP() << "the openssl tool could not make test certificates";
    struct Case
    {
        const char* name;
        const TestCertificates& served;
        const TestCertificates& trusted;
        bool accepted;
    };
    for(const Case& c : {Case{"trusted", certificates, certificates, true}, Case{"unknown root", certificates, stranger, false},
                         Case{"other host", otherName, otherName, false}}) {
        SCOPED_TRACE(c.name);
        WsTestServer secureRelay(c.served.certificateFile(), c.served.keyFile());
        // The trusted roots are put in place before the link starts, so its first handshake
        // already uses them.
        TrustStore trust(c.trusted.caFile());
        ProxyIo secureIo;
        secureIo.start();
        const auto secureProxy = std::make_shared<Proxy>(secureIo, "wss://127.0.0.1:" + std::to_string(secureRelay.port()) + "/", 0, 0);
        secureProxy->start();
        if(c.accepted) {
            ASSERT_TRUE(secureRelay.waitHandshake());
            ASSERT_EQ(secureRelay.waitMessages(1).size(), 1u);
            secureRelay.send(relayFrame(0, 0, 0));
            EXPECT_TRUE(pumpUntil([&] { return secureProxy->getState() == Proxy::Ready; }));
        } else {
            // The refused handshake ends the attempt; the next tick starts another.
            EXPECT_TRUE(pumpUntil([&] { return secureProxy->getConnectionAttempts() >= 2; }, 3s));
            // The states are ordered, so this covers each one that comes before an open
            // connection.
            EXPECT_LT(secureProxy->getState(), Proxy::Connected);
        }
        // The link is ended while its own ProxyIo still runs, and only then is that stopped.
        secureProxy->terminate();
        secureIo.stop();
    }
}

TEST_F(WebSocketLinkTest, AddressThatIsNoWebSocketUrlIsTriedAsARawHost)
{
    // The text after the closing bracket spoils the URL. The link must neither crash nor give up
    // on such an address, but go on trying like any other that fails.
    proxy = std::make_shared<Proxy>(io, "ws://[::1]x", 7000, 0);
    proxy->start();
    EXPECT_TRUE(pumpUntil([&] { return proxy->getConnectionAttempts() >= 2; }, 3s));
    EXPECT_NE(proxy->getState(), Proxy::Ready);
}

} // namespace

namespace {

TEST_F(WebSocketLinkTest, UnansweredHandshakeTimesOutAsAConnectTimeout)
{
    LogCapture log;
    // Accepts the TCP connection but never answers the WebSocket handshake, so the link hangs in
    // Connecting until program time passes the limit.
    LoopbackPeer silent;
    const std::string host = "ws://127.0.0.1:" + std::to_string(silent.port());
    proxy = std::make_shared<Proxy>(io, host, 7000, 0);
    proxy->start();
    ASSERT_TRUE(silent.accept());
    pumpFor(200ms);
    EXPECT_EQ(proxy->getState(), Proxy::Connecting);
    time.advance(120001ms);
    EXPECT_TRUE(silent.waitClosed());
    // The line names the configured host and the port beside it, so 7000 follows the URL although
    // another port was dialled.
    EXPECT_TRUE(pumpUntil([&] { return log.count("Proxy " + host + ":7000 connect timeout after 120001 ms.") == 1; }));
    // Lets go of the old connection so that the peer can take the link's next attempt.
    silent.closeClient();
    EXPECT_TRUE(silent.accept(2s));
}

} // namespace

namespace {

// Every failed step of a link waits for the next 500 ms tick: a wss:// proxy
// that refuses the connection, or breaks off its handshake, costs at most one
// attempt per tick. Program time stands still, so no time-out plays a part.
TEST_F(WebSocketLinkTest, RefusedSecureLinkIsRetriedOncePerTick)
{
    LoopbackPeer closing;
    const ReservedLoopbackPort refusing;
    struct Case
    {
        const char* name;
        std::string host;
    };
    for(const Case& c : {Case{"refused", "wss://127.0.0.1:" + std::to_string(refusing.port()) + "/"},
                         Case{"handshake broken off", "wss://127.0.0.1:" + std::to_string(closing.port()) + "/"}}) {
        SCOPED_TRACE(c.name);
        ProxyIo linkIo;
        linkIo.start();
        const auto link = std::make_shared<Proxy>(linkIo, c.host, 0, 0);
        link->start();
        const auto started = std::chrono::steady_clock::now();
        // Attempts are due at the start and at the ticks near 500 and 1000 ms, about three in all;
        // the bounds of 2 and 4 leave room for a slow machine. A link that retried at once would
        // go far beyond 4. In the refused case nothing reaches "closing", and its accept() only
        // passes the time.
        while(std::chrono::steady_clock::now() - started < 1200ms) {
            if(closing.accept(10ms))
                closing.closeClient();
        }
        const uint32_t attempts = link->getConnectionAttempts();
        EXPECT_GE(attempts, 2u);
        EXPECT_LE(attempts, 4u);
        link->terminate();
        linkIo.stop();
    }
}

} // namespace
