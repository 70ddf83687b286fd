/*
 * Tests the websocket calls of the http object through the events it reports, in order, as
 * strings. A test opens a socket on a TestServer path, which selects how the server behaves, and
 * waits until a given total of events has been seen. The event list grows over a whole test, so
 * later steps wait for a higher total or cut off the part already checked. A socket that ends, by
 * whichever route, is expected to finish with onWsClose.
 */
#include "httptest.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

// Builds the expected event text: call("onWsClose", 3) gives "onWsClose|3|", with the last
// separator kept although the message is empty.
std::string call(const std::string& name, int id, const std::string& message = "")
{
    return name + "|" + std::to_string(id) + "|" + message;
}

} // namespace

TEST_F(HttpTest, WebsocketWritesEarlySendsAfterOpenAndEndsQuietlyOnClose)
{
    TestServer server("ws", false);
    const int id = http.ws(server.url("ws", "/echo"));
    // Both sends come before the test has waited for the open event; they must be held and then
    // written in call order.
    http.wsSend(id, "first");
    http.wsSend(id, "second");
    EXPECT_THAT(waitEvents(3), ElementsAre(call("onWsOpen", id), call("onWsMessage", id, "first"), call("onWsMessage", id, "second")));

    http.wsSend(id, "third");
    waitEvents(4);
    http.wsClose(id);
    // A send after the close and one to an id this test never opened must both add no event; the
    // 300 ms below give one time to show.
    http.wsSend(id, "late");
    http.wsSend(77, "unknown");
    waitEvents(5);
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_THAT(events(), ElementsAre(call("onWsOpen", id), call("onWsMessage", id, "first"), call("onWsMessage", id, "second"),
                                      call("onWsMessage", id, "third"), call("onWsClose", id)));
}

TEST_F(HttpTest, WebsocketClosedByTheServerReportsAReadError)
{
    TestServer server("ws", false);
    const int id = http.ws(server.url("ws", "/close"));
    EXPECT_THAT(waitEvents(3), ElementsAre(call("onWsOpen", id), StartsWith(call("onWsError", id, "read error (")),
                                           call("onWsClose", id)));
}

TEST_F(HttpTest, WebsocketBinaryMessagesArriveAsBytesUpTo16Megabytes)
{
    TestServer server("ws", false);
    const int id = http.ws(server.url("ws", "/binary"));
    // The explicit length 4 is needed because the bytes begin with a zero, at which a plain C
    // string would end.
    EXPECT_THAT(waitEvents(4), ElementsAre(call("onWsOpen", id), call("onWsMessage", id, std::string("\0\1\2\xc8", 4)),
                                           StartsWith(call("onWsError", id, "read error (")), call("onWsClose", id)));
}

TEST_F(HttpTest, WebsocketDefaultTimeoutIsNotKeptAliveBySending)
{
    shortenTimeouts();
    TestServer server("ws", false);
    const auto start = std::chrono::steady_clock::now();
    const int id = http.ws(server.url("ws", "/silent"));
    waitEvents(1);
    while(events().size() < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        // Sends twice per timeoutSecond. If sending renewed the timeout, no further event would
        // come and the loop would run to its 5 second limit.
        http.wsSend(id, "ping");
        pumpFor(timeoutSecond / 2);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_THAT(waitEvents(3), ElementsAre(call("onWsOpen", id), call("onWsError", id, "timeout"), call("onWsClose", id)));
    EXPECT_GE(elapsed, 5 * timeoutSecond - std::chrono::milliseconds(20));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
}

TEST_F(HttpTest, WebsocketFailuresBeforeTheHandshakeGiveErrorAndClose)
{
    TestServer server("ws", false);
    const std::string noSlash = server.url("ws", "");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ws://127.0.0.1:1/", "connection error ("},
        {server.url("ws", "/reject"), "handshake error ("},
        {noSlash, "Invalid url (" + noSlash + ")"},
    };
    for(const auto& [url, error] : cases) {
        const size_t before = events().size();
        const int id = http.ws(url);
        auto seen = waitEvents(before + 2);
        // Drops the events of earlier cases, leaving the two that belong to this URL.
        seen.erase(seen.begin(), seen.begin() + before);
        EXPECT_THAT(seen, ElementsAre(StartsWith(call("onWsError", id, error)), call("onWsClose", id))) << url;
    }
}

TEST_F(HttpTest, TerminateClosesOpenWebsockets)
{
    TestServer server("ws", false);
    const int id = http.ws(server.url("ws", "/echo"), 50);
    waitEvents(1);
    http.terminate();
    // There is no pumping after terminate(), so the close event must already be recorded when it
    // returns.
    EXPECT_THAT(events(), ElementsAre(call("onWsOpen", id), call("onWsClose", id)));
}

TEST_F(HttpTest, SecureWebsocketsVerifyTheServer)
{
    TestServer server("ws", true);
    const int id = http.ws(server.url("Wss", "/greet", "localhost"));
    http.wsSend(id, "back");
    EXPECT_THAT(waitEvents(3), ElementsAre(call("onWsOpen", id), call("onWsMessage", id, "hello"), call("onWsMessage", id, "back")));
    http.wsClose(id);
    waitEvents(4);

    const int wrongHost = http.ws(server.url("wss", "/greet", "127.0.0.1"));
    auto seen = waitEvents(6);
    seen.erase(seen.begin(), seen.begin() + 4);
    EXPECT_THAT(seen, ElementsAre(StartsWith(call("onWsError", wrongHost, "WSS handshake error (")), call("onWsClose", wrongHost)));
}
