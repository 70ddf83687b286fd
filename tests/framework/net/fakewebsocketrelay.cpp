/*
 * Plays the server's end of a WebSocket: it reads the HTTP upgrade request, answers with the key
 * derived from the client's, then unpacks and packs single frames. WebSocketServerSide reaches the
 * stream through its two function members, which must be set before any call; FakeWebSocketRelay
 * binds them to its loopback peer. The handshake has to come first, since messages and the request
 * share one stream.
 */
#include "fakewebsocketrelay.h"

#include <openssl/evp.h>

namespace {

std::string acceptKey(const std::string& key)
{
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
    // A SHA-1 digest of 20 bytes becomes 28 Base64 characters plus a closing zero, so 64 bytes are
    // enough.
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

std::optional<std::string> WebSocketServerSide::handshake()
{
    std::string head;
    // Reading single bytes stops exactly after the blank line, leaving a frame sent right behind
    // the request for readMessage.
    while(head.size() < 8192 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
        const std::string byte = receive(1, std::chrono::seconds(5));
        if(byte.empty())
            return std::nullopt;
        head += byte;
    }
    send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                acceptKey(headerValue(head, "Sec-WebSocket-Key")) + "\r\n\r\n");
    return head;
}

std::optional<std::string> WebSocketServerSide::readMessage(std::chrono::milliseconds limit)
{
    const std::string start = receive(2, limit);
    if(start.size() < 2)
        return std::nullopt;
    const bool masked = (uint8_t(start[1]) & 0x80) != 0;
    uint64_t size = uint8_t(start[1]) & 0x7F;
    // 126 announces a two-byte length and 127 an eight-byte one, high byte first: 01 2C gives 300.
    if(size >= 126) {
        const std::string extended = receive(size == 126 ? 2 : 8, limit);
        size = 0;
        for(unsigned char byte : extended)
            size = (size << 8) | byte;
    }
    const std::string mask = masked ? receive(4, limit) : std::string(4, '\0');
    std::string payload = receive(static_cast<size_t>(size), limit);
    if(payload.size() < size)
        return std::nullopt;
    for(size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    return payload;
}

void WebSocketServerSide::sendMessage(const std::string& payload)
{
    // 0x82 marks a final fragment holding binary data. The length byte's top bit stays clear
    // because a server sends unmasked.
    std::string frame = "\x82";
    if(payload.size() < 126) {
        frame += static_cast<char>(payload.size());
    } else {
        frame += static_cast<char>(126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xFF);
    }
    send(frame + payload);
}

FakeWebSocketRelay::FakeWebSocketRelay()
{
    // Both lambdas hold this object's address, so a copy of it would still talk through the
    // original's peer.
    m_side.receive = [this](size_t size, std::chrono::milliseconds limit) { return m_peer.receive(size, limit); };
    m_side.send = [this](const std::string& bytes) { m_peer.send(bytes); };
}

std::optional<std::string> FakeWebSocketRelay::acceptHandshake()
{
    m_peer.closeClient();
    if(!m_peer.accept())
        return std::nullopt;
    return m_side.handshake();
}
