#pragma once

#include <framework/net/socketconnector.h>

#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

// The far end of the network fuzz targets, on the caller's I/O context, over
// socket pairs made by its connector: no name is resolved and no TCP
// connection is made. Every connection gets the answer made from what the
// client sent first (the request, or nothing when answerAtOnce), then the peer
// stops sending and reads until the client goes.
class PairPeer
{
public:
    using Answer = std::function<std::string(const std::string& request)>;

    PairPeer(boost::asio::io_context& context, Answer answer, bool answerAtOnce);

    // Every host and port is this peer, until stop().
    SocketConnector connector();
    // No more connections; the ones open end as the client ends them.
    void stop();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
