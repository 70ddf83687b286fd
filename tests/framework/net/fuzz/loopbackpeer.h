#pragma once

#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

// The far end of the network fuzz targets, on 127.0.0.1 and the caller's I/O
// context. Every connection gets the answer made from what the client sent
// first (the request, or nothing when answerAtOnce), then the peer stops
// sending and reads until the client goes. While a peer exists, every host
// name the process resolves names it, so redirects to any host come back.
class LoopbackPeer
{
public:
    using Answer = std::function<std::string(const std::string& request)>;

    LoopbackPeer(boost::asio::io_context& context, Answer answer, bool answerAtOnce);
    ~LoopbackPeer();

    // No more connections; the ones open end as the client ends them.
    void stop();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
