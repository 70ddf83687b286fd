/*
 * Table tests for two pieces of URL handling: splitting a websocket URL into its parts with the
 * Host value derived from them, and rewriting a URL's port from a game port. Each row is
 * independent, and the URL is attached to a failure to show which row broke.
 */
#include <framework/net/websocketurl.h>

#include <gtest/gtest.h>

namespace {

TEST(WebSocketUrl, PartsAndHostValue)
{
    struct Case
    {
        const char* url;
        const char* host;
        const char* port;
        const char* path;
        bool secure;
        const char* hostValue;
    };
    // The Host value omits the port when it is 80 under either scheme, 443 under wss, or empty; ws
    // with 443 keeps it. A missing port takes the scheme's default, but a bare colon leaves it
    // empty.
    const Case cases[] = {
        {"wss://game.example/game", "game.example", "443", "/game", true, "game.example"},
        {"ws://game.example:8080", "game.example", "8080", "/", false, "game.example:8080"},
        {"wss://game.example:80/x", "game.example", "80", "/x", true, "game.example"},
        {"ws://game.example:443/x", "game.example", "443", "/x", false, "game.example:443"},
        {"wss://game.example:8443/a/b?c", "game.example", "8443", "/a/b?c", true, "game.example:8443"},
        {"game.example", "game.example", "80", "/", false, "game.example"},
        {"WSS://game.example/x", "game.example", "443", "/x", true, "game.example"},
        {"://game.example", "game.example", "80", "/", false, "game.example"},
        {"ws://game.example:/x", "game.example", "", "/x", false, "game.example"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const WebSocketUrl url = websocketurl::parse(c.url);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.path, c.path);
        EXPECT_EQ(url.secure, c.secure);
        EXPECT_EQ(websocketurl::hostValue(url), c.hostValue);
    }
}

TEST(WebSocketUrl, GamePortAlwaysReplacesOrAddsThePort)
{
    struct Case
    {
        const char* url;
        uint16_t port;
        const char* expected;
    };
    // Game port 7172 becomes 8080, while 80 and 7000 become 8880. A colon in the path, as in /a:b,
    // is not taken for a port.
    const Case cases[] = {
        {"ws://host", 7172, "ws://host:8080"},
        {"ws://host:9000/x", 80, "ws://host:8880/x"},
        {"wss://host/path", 7172, "wss://host:8080/path"},
        {"ws://host:1234", 7000, "ws://host:8880"},
        {"wss://host/a:b", 7172, "wss://host:8080/a:b"},
    };
    for(const Case& c : cases)
        EXPECT_EQ(websocketurl::withGamePort(c.url, c.port), c.expected) << c.url;
}

} // namespace
