#include "fakewebsocketrelay.h"

#include <openssl/evp.h>

namespace {

std::string acceptKey(const std::string& key)
{
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
    unsigned char encoded[64];
    const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
    return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(length));
}

std::string headerValue(const std::string& head, const std::string& name)
{
    const size_t at = head.find(name + ": ");
    if(at == std::string::npos)
        return {};
    const size_t start = at + name.size() + 2;
    return head.substr(start, head.find("\r\n", start) - start);
}

} // namespace

std::optional<std::string> FakeWebSocketRelay::acceptHandshake()
{
    m_peer.closeClient();
    if(!m_peer.accept())
        return std::nullopt;
    std::string head;
    while(head.size() < 8192 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
        const std::string byte = m_peer.receive(1);
        if(byte.empty())
            return std::nullopt;
        head += byte;
    }
    m_peer.send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                acceptKey(headerValue(head, "Sec-WebSocket-Key")) + "\r\n\r\n");
    return head;
}

std::optional<std::string> FakeWebSocketRelay::readMessage(std::chrono::milliseconds limit)
{
    const std::string start = m_peer.receive(2, limit);
    if(start.size() < 2)
        return std::nullopt;
    const bool masked = (uint8_t(start[1]) & 0x80) != 0;
    uint64_t size = uint8_t(start[1]) & 0x7F;
    if(size >= 126) {
        const std::string extended = m_peer.receive(size == 126 ? 2 : 8);
        size = 0;
        for(unsigned char byte : extended)
            size = (size << 8) | byte;
    }
    const std::string mask = masked ? m_peer.receive(4) : std::string(4, '\0');
    std::string payload = m_peer.receive(static_cast<size_t>(size));
    if(payload.size() < size)
        return std::nullopt;
    for(size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    return payload;
}

void FakeWebSocketRelay::sendMessage(const std::string& payload)
{
    std::string frame = "\x82";
    if(payload.size() < 126) {
        frame += static_cast<char>(payload.size());
    } else {
        frame += static_cast<char>(126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xFF);
    }
    m_peer.send(frame + payload);
}
