/*
 * Builds and reads relay frames byte by byte and plays the proxy's end of a link over one loopback
 * peer. A frame is a two-byte little-endian length, three four-byte words and the payload. Waiting
 * for a ping goes through readUntil, which calls readFrame until a frame matches. TestTime
 * replaces the program's clock with a counter that stands still until advance adds to it.
 */
#include "fakerelay.h"

#include <framework/core/clock.h>

namespace {

// One counter for the whole program: two TestTime objects alive at once would move the same clock.
std::atomic<int64_t> frozenNanos{0};

int64_t frozenTime() { return frozenNanos.load(); }

void putLittleEndian(std::string& out, uint64_t value, int width)
{
    for(int i = 0; i < width; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t getLittleEndian(const std::string& bytes, size_t at, int width)
{
    uint32_t value = 0;
    for(int i = 0; i < width; ++i)
        value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

} // namespace

std::string u16Bytes(uint16_t value)
{
    std::string out;
    putLittleEndian(out, value, 2);
    return out;
}

std::string relayFrame(uint32_t sessionId, uint32_t packetId, uint32_t thirdWord, const std::string& payload)
{
    std::string out;
    // The length leaves out its own two bytes: a 3-byte payload gives 15, sent as 0F 00.
    putLittleEndian(out, 12 + payload.size(), 2);
    putLittleEndian(out, sessionId, 4);
    putLittleEndian(out, packetId, 4);
    putLittleEndian(out, thirdWord, 4);
    return out + payload;
}

std::string relayData(uint32_t sessionId, uint32_t packetId, uint32_t acknowledgement, const std::string& payload)
{
    return relayFrame(sessionId, packetId, acknowledgement, u16Bytes(static_cast<uint16_t>(payload.size())) + payload);
}

bool FakeRelay::accept(std::chrono::milliseconds limit)
{
    m_peer.closeClient();
    return m_peer.accept(limit);
}

std::optional<RelayFrame> FakeRelay::readFrame(std::chrono::milliseconds limit)
{
    const std::string length = m_peer.receive(2, limit);
    if(length.size() < 2)
        return std::nullopt;
    RelayFrame frame;
    frame.length = static_cast<uint16_t>(getLittleEndian(length, 0, 2));
    // The caller's limit covers the wait for the length; the body is read under the peer's default
    // limit.
    const std::string body = m_peer.receive(frame.length);
    if(body.size() < frame.length)
        return std::nullopt;
    // A body too short for the three words is still returned, with just its length filled in.
    if(frame.length >= 12) {
        frame.sessionId = getLittleEndian(body, 0, 4);
        frame.packetId = getLittleEndian(body, 4, 4);
        frame.thirdWord = getLittleEndian(body, 8, 4);
        frame.payload = body.substr(12);
    }
    return frame;
}

bool FakeRelay::acceptReady() { return accept() && answerPing(); }

bool FakeRelay::answerPing()
{
    const auto ping = readUntil([](const RelayFrame& frame) { return frame.sessionId == 0; });
    if(!ping)
        return false;
    send(relayFrame(0, 0, 0));
    return true;
}

TestTime::TestTime()
{
    // Taken before the switch, so program time goes on from where it stood.
    frozenNanos = programNanos();
    setProgramTimeSource(&frozenTime);
}

TestTime::~TestTime() { setProgramTimeSource(nullptr); }

void TestTime::advance(std::chrono::milliseconds step) { frozenNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(step).count(); }
