#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Frames exchanged with a relay proxy. Every integer is little-endian:
//   u16 body length L (at least 12), then the body:
//   u32 session id (0 = link control), u32 packet id (0xFFFFFFFF = close
//   session), u32 third word, and L - 12 bytes of payload.
namespace proxywire {

using Bytes = std::vector<uint8_t>;
using BytesPtr = std::shared_ptr<Bytes>;

constexpr uint32_t LengthSize = 2;
constexpr uint32_t HeaderSize = 12;
constexpr uint32_t MaxBodySize = 65535;
constexpr uint32_t ControlSession = 0;
constexpr uint32_t ClosePacketId = 0xFFFFFFFF;

struct FrameHeader
{
    uint32_t sessionId = 0;
    uint32_t packetId = 0;
    uint32_t thirdWord = 0;
};

// A whole frame, length field included.
BytesPtr makeFrame(const FrameHeader& header, const uint8_t* payload, size_t payloadSize);
// The link's ping: third word the client instance, payload the current ping.
BytesPtr pingFrame(uint32_t clientInstance, uint32_t currentPing);
BytesPtr openSessionFrame(uint32_t sessionId, uint16_t port);
BytesPtr closeSessionFrame(uint32_t sessionId);
// message is one framed game message, its u16 size field first.
BytesPtr dataFrame(uint32_t sessionId, uint32_t packetId, uint32_t acknowledgement, const Bytes& message);

// The header at the start of a body of at least HeaderSize bytes.
FrameHeader readHeader(const uint8_t* body);

uint16_t readU16(const uint8_t* bytes);
uint32_t readU32(const uint8_t* bytes);

// How a run of splitFrames ended.
enum class SplitEnd { NeedMore, BadLength, Stopped };
struct SplitResult
{
    SplitEnd end = SplitEnd::NeedMore;
    // Bytes of the whole frames taken from the front.
    size_t consumed = 0;
};

// Cuts the whole frames from the front of a received byte stream and hands
// each body to frame, which returns false to stop. A length below HeaderSize
// ends the run with BadLength: the link must drop.
template<class Frame>
SplitResult splitFrames(const uint8_t* bytes, size_t size, Frame&& frame);

// Fixed at program start and carried by every ping of every link.
uint32_t clientInstanceNumber();

// A proxy address of the form ws://host[:port][/path][?query] or wss://...
struct WebSocketAddress
{
    bool valid = false;
    bool secure = false;
    std::string host;
    std::string port;
    std::string path;
};

// An empty port becomes proxyPort when it is not 0, else 443 (wss) or 80 (ws).
WebSocketAddress parseWebSocketAddress(const std::string& text, uint16_t proxyPort);

template<class Frame>
SplitResult splitFrames(const uint8_t* bytes, size_t size, Frame&& frame)
{
    SplitResult result;
    while(size - result.consumed >= LengthSize) {
        const uint32_t length = readU16(bytes + result.consumed);
        if(length < HeaderSize) {
            result.end = SplitEnd::BadLength;
            return result;
        }
        if(size - result.consumed < length + LengthSize)
            break;
        const uint8_t* body = bytes + result.consumed + LengthSize;
        result.consumed += length + LengthSize;
        if(!frame(body, length)) {
            result.end = SplitEnd::Stopped;
            return result;
        }
    }
    return result;
}

} // namespace proxywire
