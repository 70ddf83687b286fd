#include "fakerelay.h"
#include "nettest.h"

#include <framework/core/clock.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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

FakeRelay::FakeRelay()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(m_listener, 8);
    socklen_t length = sizeof(address);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    ::fcntl(m_listener, F_SETFL, O_NONBLOCK);
}

FakeRelay::~FakeRelay()
{
    closeLink();
    ::close(m_listener);
}

bool FakeRelay::accept(std::chrono::milliseconds limit)
{
    closeLink();
    pumpUntil([this] {
        m_link = ::accept(m_listener, nullptr, nullptr);
        return m_link >= 0;
    }, limit);
    if(m_link >= 0)
        ::fcntl(m_link, F_SETFL, O_NONBLOCK);
    return m_link >= 0;
}

std::optional<RelayFrame> FakeRelay::readFrame(std::chrono::milliseconds limit)
{
    bool closed = false;
    auto complete = [this] { return m_pending.size() >= 2 && m_pending.size() >= 2 + getLittleEndian(m_pending, 0, 2); };
    pumpUntil([&] {
        char chunk[65536];
        const ssize_t n = m_link >= 0 ? ::recv(m_link, chunk, sizeof(chunk), 0) : 0;
        if(n > 0)
            m_pending.append(chunk, static_cast<size_t>(n));
        closed = n == 0 || (n < 0 && errno != EAGAIN);
        return complete() || closed;
    }, limit);
    if(!complete())
        return std::nullopt;
    RelayFrame frame;
    frame.length = static_cast<uint16_t>(getLittleEndian(m_pending, 0, 2));
    if(frame.length >= 12) {
        frame.sessionId = getLittleEndian(m_pending, 2, 4);
        frame.packetId = getLittleEndian(m_pending, 6, 4);
        frame.thirdWord = getLittleEndian(m_pending, 10, 4);
        frame.payload = m_pending.substr(14, frame.length - 12u);
    }
    m_pending.erase(0, 2u + frame.length);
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

void FakeRelay::send(const std::string& bytes)
{
    size_t sent = 0;
    pumpUntil([&] {
        const ssize_t n = ::send(m_link, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if(n > 0)
            sent += static_cast<size_t>(n);
        return sent == bytes.size() || (n < 0 && errno != EAGAIN);
    });
}

bool FakeRelay::linkClosed(std::chrono::milliseconds limit)
{
    char chunk[4096];
    return pumpUntil([&] {
        const ssize_t n = ::recv(m_link, chunk, sizeof(chunk), 0);
        return n == 0 || (n < 0 && errno != EAGAIN);
    }, limit);
}

void FakeRelay::closeLink()
{
    if(m_link >= 0)
        ::close(m_link);
    m_link = -1;
    m_pending.clear();
}

void FakeRelay::drain()
{
    char chunk[65536];
    while(m_link >= 0 && ::recv(m_link, chunk, sizeof(chunk), 0) > 0) {
    }
    m_pending.clear();
}

TestTime::TestTime()
{
    frozenNanos = programNanos();
    setProgramTimeSource(&frozenTime);
}

TestTime::~TestTime() { setProgramTimeSource(nullptr); }

void TestTime::advance(std::chrono::milliseconds step) { frozenNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(step).count(); }
