// WebSocket frames from outside as a script's WebSocket reads them from the
// wire: the framing and its lengths, fragments, control frames (ping, pong,
// close with its code and reason), masking, text that is no UTF-8. The first
// byte holds flags: the input carries the handshake answer itself (else the
// peer answers the handshake properly), the script sends a message once
// open, the script closes after the first message. The script must see OPEN
// at most once and first, MESSAGEs only while open, at most one ERROR and
// exactly one CLOSE, last.
#include "support/fuzz_driver.h"

#include "pairpeer.h"

#include <framework/net/websocketsession.h>

#include <boost/asio/io_context.hpp>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int OwnHandshake = 1, SendsOnOpen = 2, ClosesOnMessage = 4;

void fault(const char* what)
{
    std::fprintf(stderr, "websocket frames: %s\n", what);
    std::abort();
}

// The handshake answer to a request, with the accept value made from its key.
std::string handshakeAnswer(const std::string& request)
{
    const std::string field = "Sec-WebSocket-Key: ";
    const size_t at = request.find(field);
    const size_t end = at == std::string::npos ? at : request.find("\r\n", at);
    const std::string key = at == std::string::npos ? "" : request.substr(at + field.size(), end - at - field.size());
    const std::string keyed = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(keyed.data(), keyed.size(), digest, &length, EVP_sha1(), nullptr);
    unsigned char accept[64];
    EVP_EncodeBlock(accept, digest, int(length));
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           std::string(reinterpret_cast<const char*>(accept)) + "\r\n\r\n";
}

// A server frame: FIN, the opcode, the length in its shortest form, optionally a mask.
std::string frame(int opcode, const std::string& payload, bool fin = true, bool masked = false)
{
    std::string bytes(1, char((fin ? 0x80 : 0) | opcode));
    const char mask = masked ? char(0x80) : 0;
    if(payload.size() < 126) {
        bytes += char(mask | char(payload.size()));
    } else if(payload.size() < 65536) {
        bytes += char(mask | 126);
        bytes += {char(payload.size() >> 8), char(payload.size() & 0xFF)};
    } else {
        bytes += char(mask | 127);
        for(int shift = 56; shift >= 0; shift -= 8)
            bytes += char((uint64_t(payload.size()) >> shift) & 0xFF);
    }
    if(!masked)
        return bytes + payload;
    const char key[4] = {1, 2, 3, 4};
    bytes.append(key, 4);
    for(size_t i = 0; i < payload.size(); ++i)
        bytes += char(payload[i] ^ key[i % 4]);
    return bytes;
}

std::string closeFrame(int code, const std::string& reason)
{
    return frame(8, std::string{char(code >> 8), char(code & 0xFF)} + reason);
}

} // namespace

VK_FUZZ_TARGET(data, size)
{
    if(size < 1)
        return 0;
    const int flags = data[0];
    const std::string frames(reinterpret_cast<const char*>(data) + 1, size - 1);
    boost::asio::io_context context;
    PairPeer peer(context, [&](const std::string& request) { return (flags & OwnHandshake ? "" : handshakeAnswer(request)) + frames; },
                      false);

    const auto record = std::make_shared<HttpResult>();
    record->url = "ws://fuzz.test/socket";
    bool opened = false, errored = false, closed = false;
    std::shared_ptr<WebsocketSession> session;
    session = WebsocketSession::create(context, record->url, "fuzz", 30, record, [&](WebsocketCallbackType type, const std::string&) {
        if(closed)
            fault("an event after CLOSE");
        switch(type) {
        case WEBSOCKET_OPEN:
            if(opened || errored)
                fault("OPEN twice or after ERROR");
            opened = true;
            if(flags & SendsOnOpen)
                session->send("hello");
            break;
        case WEBSOCKET_MESSAGE:
            if(!opened || errored)
                fault("a MESSAGE while not open");
            if(flags & ClosesOnMessage)
                session->close();
            break;
        case WEBSOCKET_ERROR:
            if(errored)
                fault("ERROR twice");
            errored = true;
            break;
        case WEBSOCKET_CLOSE:
            closed = true;
            peer.stop();
            break;
        }
    }, peer.connector());
    session->start();
    context.run();
    if(!closed)
        fault("no CLOSE");
    return 0;
}

VK_FUZZ_SEEDS
{
    const auto framesOf = [](int flags, const std::string& frames) { return std::string(1, char(flags)) + frames; };
    return {
        framesOf(0, frame(1, "hello") + frame(2, std::string("\0\1\2", 3))),
        framesOf(SendsOnOpen, frame(1, "hel", false) + frame(9, "ping") + frame(0, "lo")),
        framesOf(0, frame(9, "p") + frame(10, "unasked pong") + frame(1, "after")),
        framesOf(0, frame(1, "bye soon") + closeFrame(1000, "bye")),
        framesOf(0, closeFrame(999, "no such code") + frame(1, "late")),
        framesOf(0, frame(8, "x")),
        framesOf(0, frame(1, "masked by the server", true, true)),
        framesOf(0, frame(2, std::string(200, 'm')) + frame(2, std::string(70000, 'l'))),
        framesOf(0, frame(9, "fragmented ping", false)),
        framesOf(0, frame(0, "continuation with nothing to continue")),
        framesOf(0, frame(1, "\xC3\x28 not utf-8")),
        framesOf(0, std::string("\x81\x7F\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)),
        framesOf(0, frame(3, "reserved opcode") + std::string("\xF1\x00", 2)),
        framesOf(ClosesOnMessage, frame(1, "first") + frame(1, "second")),
        framesOf(OwnHandshake, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: wrong\r\n\r\n" + frame(1, "x")),
        framesOf(OwnHandshake, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
    };
}
