#pragma once

#include <framework/net/protocol.h>

#include <string>
#include <vector>

// A receiver that keeps what arrives and re-arms reception like the game does.
class TestProtocol : public Protocol
{
public:
    using Protocol::connectWebSocket;
    using Protocol::enableForcedDecompression;
    using Protocol::enableSequencedPackets;

    int connects = 0;
    std::vector<std::string> payloads; // unread bytes of each message
    std::vector<NetError> errors;
    bool keepReceiving = true;

protected:
    void onConnect() override { ++connects; }
    void onRecv(const InputMessagePtr& message) override
    {
        payloads.push_back(message->getBuffer().substr(static_cast<size_t>(message->getReadSize())));
        if(keepReceiving)
            recv();
    }
    void onError(const NetError& error) override
    {
        errors.push_back(error);
        Protocol::onError(error);
    }
};
