/*
 * Checks that an HTTP session and a websocket session get their connections from the connector
 * handed to them. PairPeer takes a callback that answers a request with canned text, and its
 * connector is wrapped so that the hosts and ports asked for land in a vector. A started session
 * makes progress while the io_context runs, so a test starts the session, runs the context dry and
 * then reads the result record, the events and the dialled list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fuzz/pairpeer.h"

#include <framework/net/httpsession.h>
#include <framework/net/websocketsession.h>

#include <boost/asio/io_context.hpp>

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

struct Dialled
{
    std::string host;
    uint16_t port;
    bool operator==(const Dialled&) const = default;
};

// The peer's connector, noting every host and port asked for.
SocketConnector noting(PairPeer& peer, std::vector<Dialled>& dialled)
{
    // The connector is stored in the lambda, but the vector is held by reference and must outlive
    // the session using it.
    return [connect = peer.connector(), &dialled](const std::string& host, uint16_t port) {
        dialled.push_back({host, port});
        return connect(host, port);
    };
}

} // namespace

TEST(SocketConnector, MakesTheConnectionsOfARequestAndOfItsRedirects)
{
    boost::asio::io_context context;
    int answers = 0;
    PairPeer peer(context, [&](const std::string&) {
        // The counter picks the answer, not the path: request 1 gets the redirect, later ones the
        // body.
        return ++answers == 1 ? "HTTP/1.1 302 Found\r\nLocation: http://next.test:8080/b\r\nContent-Length: 0\r\n\r\n"
                              : "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone";
    }, true);
    std::vector<Dialled> dialled;
    const auto record = std::make_shared<HttpResult>();
    HttpSession::create(context, "http://first.test/a", "test", 5, false, record, [](const HttpResultPtr&) {}, noting(peer, dialled))
        ->start();
    context.run();
    EXPECT_EQ(record->error, "");
    EXPECT_EQ(record->response, "done");
    EXPECT_EQ(record->redirects, 1);
    // The first URL names no port, hence 80. The second entry proves that a redirect asks the
    // connector again.
    EXPECT_THAT(dialled, ElementsAre(Dialled{"first.test", 80}, Dialled{"next.test", 8080}));

    // a connector with no connection to give ends the request
    peer.stop();
    const auto refused = std::make_shared<HttpResult>();
    HttpSession::create(context, "http://first.test/a", "test", 5, false, refused, [](const HttpResultPtr&) {}, peer.connector())->start();
    // The first run() left the context stopped, so without restart() this run() would return at
    // once and the error would stay empty.
    context.restart();
    context.run();
    EXPECT_THAT(refused->error, StartsWith("connection error ("));
}

TEST(SocketConnector, CarriesAWebsocketFromItsHandshake)
{
    boost::asio::io_context context;
    // The handshake check is the client's: an answer with a wrong accept value fails it.
    PairPeer peer(context, [](const std::string&) {
        return std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Accept: wrong\r\n\r\n");
    }, false);
    std::vector<Dialled> dialled;
    std::vector<std::string> events;
    const auto record = std::make_shared<HttpResult>();
    const auto session = WebsocketSession::create(context, "ws://socket.test:9000/path", "test", 5, record,
                                                  [&](WebsocketCallbackType type, const std::string& text) {
                                                      events.push_back(std::to_string(int(type)) + " " + text);
                                                  },
                                                  noting(peer, dialled));
    session->start();
    context.run();
    EXPECT_THAT(dialled, ElementsAre(Dialled{"socket.test", 9000}));
    EXPECT_THAT(events, ElementsAre(StartsWith("2 handshake error ("), "3 "));
}
