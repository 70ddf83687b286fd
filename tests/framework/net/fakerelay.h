#pragma once

#include "nettest.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// One relay frame as the test sees it.
struct RelayFrame
{
    uint16_t length = 0;
    uint32_t sessionId = 0;
    uint32_t packetId = 0;
    uint32_t thirdWord = 0;
    std::string payload;
};

// The bytes of a frame, written here independently of the client's encoder.
std::string relayFrame(uint32_t sessionId, uint32_t packetId, uint32_t thirdWord, const std::string& payload = {});
// A data frame around one framed game message (u16 size first).
std::string relayData(uint32_t sessionId, uint32_t packetId, uint32_t acknowledgement, const std::string& payload);
std::string u16Bytes(uint16_t value);

// A relay proxy on 127.0.0.1 speaking raw TCP frames. It takes one link at a
// time; its waits run the processing step so game protocols keep moving.
class FakeRelay
{
public:
    uint16_t port() const { return m_peer.port(); }
    // Accepts the next link, dropping the current one.
    bool accept(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The next frame from the client; nothing on timeout or when the link closed.
    std::optional<RelayFrame> readFrame(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Reads frames until one matches; the others are dropped.
    template<class Match>
    std::optional<RelayFrame> readUntil(Match match, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Accepts a link and answers its first ping: the link becomes ready.
    bool acceptReady();
    // Answers the link's next ping.
    bool answerPing();
    void send(const std::string& bytes) { m_peer.send(bytes); }
    bool linkClosed(std::chrono::milliseconds limit = std::chrono::seconds(5)) { return m_peer.waitClosed(limit); }

private:
    LoopbackPeer m_peer;
};

template<class Match>
std::optional<RelayFrame> FakeRelay::readUntil(Match match, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while(std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::optional<RelayFrame> frame = readFrame(left);
        if(!frame)
            return std::nullopt;
        if(match(*frame))
            return frame;
    }
    return std::nullopt;
}

// Program time under the test's control: frozen (pings measure 0 ms) and
// moved on by hand, for the link and session time-outs.
class TestTime
{
public:
    TestTime();
    ~TestTime();
    void advance(std::chrono::milliseconds step);
};
