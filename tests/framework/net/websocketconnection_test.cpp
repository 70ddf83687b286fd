/*
 * Runs WebSocketConnection against a real server on the loopback interface, over plain TCP and
 * over TLS. The Client helper turns callbacks into counters and vectors, while WsTestServer
 * records what reached the other end. Callbacks arrive while the test pumps, so a test starts an
 * action, pumps until an expected state shows, and then compares both sides. Several tests keep
 * pumping after the first error, which gives an unwanted second report time to appear.
 */
#include "nettest.h"
#include "wstestserver.h"

#include <framework/net/neterror.h>
#include <framework/net/websocketconnection.h>

#include <gtest/gtest.h>

namespace {

// A WebSocket client that keeps what happens to it.
struct Client
{
    Client() : ws(stdext::make_shared_object<WebSocketConnection>())
    {
        // The callbacks capture this, so a Client has to stay where it was built for as long as
        // its connection can call back.
        ws->setErrorCallback([this](const NetError& error) { errors.push_back(error); });
    }
    ~Client()
    {
        // Closing and then pumping briefly lets handlers that are already queued run while the
        // members they write to still exist.
        ws->close();
        pumpFor(std::chrono::milliseconds(5));
    }

    bool connect(const std::string& url)
    {
        ws->connect(url, [this] { ++connects; });
        // An error also ends the wait, so a refused connection returns false without waiting for
        // the time limit. A connect callback that fired twice gives false as well.
        return pumpUntil([this] { return connects > 0 || !errors.empty(); }) && connects == 1;
    }
    // Reads messages one after another for as long as the connection lives.
    void readAll()
    {
        // One read_some is answered by one message, so the callback arms the next read itself;
        // without that only the first message would be kept.
        ws->read_some([this](const uint8_t* bytes, uint32_t size) {
            messages.emplace_back(reinterpret_cast<const char*>(bytes), size);
            readAll();
        });
    }
    void write(const std::string& bytes) { ws->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

    WebSocketConnectionPtr ws;
    int connects = 0;
    std::vector<NetError> errors;
    std::vector<std::string> messages;
};

std::string localUrl(const char* scheme, const char* host, uint16_t port, const char* path = "")
{
    return std::string(scheme) + "://" + host + ":" + std::to_string(port) + path;
}

TEST(WebSocketConnection, HandshakeSendsTheHostValueAndTarget)
{
    for(const char* path : {"/game", ""}) {
        SCOPED_TRACE(path);
        WsTestServer server;
        Client client;
        // Calls connect directly instead of through the helper, which would already have pumped
        // past the connecting state checked next.
        client.ws->connect(localUrl("ws", "127.0.0.1", server.port(), path), [&] { ++client.connects; });
        EXPECT_TRUE(client.ws->isConnecting());
        ASSERT_TRUE(pumpUntil([&] { return client.connects == 1; }));
        EXPECT_TRUE(client.ws->isConnected());
        EXPECT_FALSE(client.ws->isConnecting());
        ASSERT_TRUE(server.waitHandshake());
        EXPECT_EQ(server.requestHost(), "127.0.0.1:" + std::to_string(server.port()));
        // A URL with nothing after the port must still ask for "/", since an HTTP request target
        // cannot be empty.
        EXPECT_EQ(server.requestTarget(), *path ? path : "/");
    }
}

TEST(WebSocketConnection, EachWriteIsOneBinaryMessageInCallOrder)
{
    WsTestServer server;
    Client client;
    // If this early write were queued instead of dropped, it would turn up as received[0] below.
    client.write("dropped before the handshake");
    ASSERT_TRUE(client.connect(localUrl("ws", "127.0.0.1", server.port())));
    client.write("first");
    client.write("");
    client.write(std::string(100000, 's'));
    client.write("third");
    // Four writes follow the handshake but three messages are expected, because the empty write
    // sends nothing. The wait may end with fewer, so the size is asserted before indexing.
    const auto received = server.waitMessages(3);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].bytes, "first");
    EXPECT_EQ(received[1].bytes, std::string(100000, 's'));
    EXPECT_EQ(received[2].bytes, "third");
    for(const auto& message : received)
        EXPECT_TRUE(message.binary);
}

TEST(WebSocketConnection, ReadsDeliverWholeMessagesIncludingEmptyOnes)
{
    WsTestServer server;
    Client client;
    ASSERT_TRUE(client.connect(localUrl("ws", "127.0.0.1", server.port())));
    client.readAll();
    // A second read while one is pending changes nothing.
    client.ws->read_some([&](const uint8_t*, uint32_t) { client.messages.push_back("wrong callback"); });
    // The empty string needs a callback of its own and the 70000 bytes have to come in one piece;
    // otherwise the collected vector differs from this one in length or content.
    const std::vector<std::string> sent = {"abc", "", std::string(70000, 'x'), "end"};
    for(const std::string& message : sent)
        server.send(message);
    ASSERT_TRUE(pumpUntil([&] { return client.messages.size() == sent.size(); }));
    EXPECT_EQ(client.messages, sent);
    EXPECT_TRUE(client.errors.empty());
}

TEST(WebSocketConnection, PeerCloseIsLoggedWithItsCodeAndReported)
{
    LogCapture log;
    WsTestServer server;
    Client client;
    ASSERT_TRUE(client.connect(localUrl("ws", "127.0.0.1", server.port())));
    client.readAll();
    server.close(4001);
    ASSERT_TRUE(pumpUntil([&] { return !client.errors.empty(); }));
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(log.count("WebSocket peer initiated close (127.0.0.1:" + std::to_string(server.port()) + "), code=4001"), 1);
    EXPECT_EQ(log.count("WARNING: WebSocket error: "), 1);
    EXPECT_EQ(client.errors.size(), 1u);
    EXPECT_FALSE(client.ws->isConnected());
    EXPECT_FALSE(client.ws->isConnecting());
}

TEST(WebSocketConnection, ClientCloseSendsNormalClosure)
{
    WsTestServer server;
    Client client;
    ASSERT_TRUE(client.connect(localUrl("ws", "127.0.0.1", server.port())));
    client.readAll();
    // The client can count itself connected before the server's accept handler has run, so this
    // makes sure the close meets a server that is open.
    ASSERT_TRUE(server.waitHandshake());
    client.ws->close();
    EXPECT_FALSE(client.ws->isConnected());
    ASSERT_TRUE(server.waitClientGone());
    // The server stores a code only when its read ends with a websocket close. A connection that
    // was merely dropped would leave -1 here.
    EXPECT_EQ(server.clientCloseCode(), 1000);
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(client.errors.empty());
}

TEST(WebSocketConnection, HandshakeThatNeverCompletesTimesOut)
{
    ShortTimeouts timeouts(std::chrono::milliseconds(100));
    LogCapture log;
    LoopbackPeer silentPeer;
    Client client;
    client.ws->connect(localUrl("ws", "127.0.0.1", silentPeer.port()), [&] { ++client.connects; });
    // The peer is asked to accept the TCP connection and nothing more, so the upgrade request
    // stays unanswered and the 100 ms limit has to end it.
    ASSERT_TRUE(silentPeer.accept());
    ASSERT_TRUE(pumpUntil([&] { return !client.errors.empty(); }));
    // Waiting longer than the 100 ms limit again would reveal a timer that fires a second time.
    pumpFor(std::chrono::milliseconds(150));
    ASSERT_EQ(client.errors.size(), 1u);
    EXPECT_EQ(client.errors[0].value, neterror::TimedOut);
    EXPECT_EQ(log.count("WARNING: WebSocket error: "), 1);
    EXPECT_EQ(client.connects, 0);
    EXPECT_FALSE(client.ws->isConnected());
    EXPECT_FALSE(client.ws->isConnecting());
}

TEST(WebSocketConnection, RefusedConnectIsReportedOnce)
{
    Client client;
    const ReservedLoopbackPort refusing;
    EXPECT_FALSE(client.connect(localUrl("ws", "127.0.0.1", refusing.port())));
    ASSERT_EQ(client.errors.size(), 1u);
    EXPECT_EQ(client.errors[0].value, 10061);
    EXPECT_FALSE(client.ws->isConnecting());
}

// Gives each test its own CA and a server certificate valid for the name localhost. The assertion
// in SetUp keeps the test body from running when the certificates could not be made.
class WebSocketTls : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(certificates.ok()); }

    TestCertificates certificates{"DNS:localhost"};
};

TEST_F(WebSocketTls, VerifiedServerCarriesMessages)
{
    // Declared before the client and therefore destroyed after it, so the CA setting covers the
    // client's whole life.
    TrustStore trust(certificates.caFile());
    WsTestServer server(certificates.certificateFile(), certificates.keyFile());
    Client client;
    ASSERT_TRUE(client.connect(localUrl("wss", "localhost", server.port(), "/secure")));
    ASSERT_TRUE(server.waitHandshake());
    EXPECT_EQ(server.requestHost(), "localhost:" + std::to_string(server.port()));
    EXPECT_EQ(server.requestTarget(), "/secure");
    client.readAll();
    client.write("ping");
    server.send("pong");
    ASSERT_EQ(server.waitMessages(1).size(), 1u);
    EXPECT_EQ(server.waitMessages(1)[0].bytes, "ping");
    ASSERT_TRUE(pumpUntil([&] { return client.messages.size() == 1; }));
    EXPECT_EQ(client.messages[0], "pong");
}

// The scheme is read in any case: an upper-case one must not fall back to plain TCP.
TEST_F(WebSocketTls, UpperCaseSchemeConnectsEncrypted)
{
    TrustStore trust(certificates.caFile());
    WsTestServer server(certificates.certificateFile(), certificates.keyFile());
    Client client;
    ASSERT_TRUE(client.connect(localUrl("WSS", "localhost", server.port(), "/secure")));
    ASSERT_TRUE(server.waitHandshake());
    EXPECT_EQ(server.requestTarget(), "/secure");
    EXPECT_TRUE(client.errors.empty());
}

TEST_F(WebSocketTls, WrongHostNameOrUntrustedIssuerIsRefused)
{
    TestCertificates otherCa("DNS:localhost");
    ASSERT_TRUE(otherCa.ok());
    struct Case
    {
        const char* name;
        std::string trusted;
        const char* host;
    };
    // Each case breaks one condition only: the first trusts the right CA but dials an address the
    // certificate does not name, the second dials the right name but trusts another CA.
    const Case cases[] = {
        {"certificate names another host", certificates.caFile(), "127.0.0.1"},
        {"issuer not trusted", otherCa.caFile(), "localhost"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrustStore trust(c.trusted);
        // A new server is needed for each case because one WsTestServer serves a single
        // connection.
        WsTestServer server(certificates.certificateFile(), certificates.keyFile());
        Client client;
        EXPECT_FALSE(client.connect(localUrl("wss", c.host, server.port())));
        EXPECT_EQ(client.errors.size(), 1u);
        EXPECT_FALSE(client.ws->isConnected());
        EXPECT_FALSE(client.ws->isConnecting());
    }
}

} // namespace
