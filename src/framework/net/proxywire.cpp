/*
 * Builds and reads the relay's binary frames and parses WebSocket proxy addresses. The named frame
 * builders differ only in what they put in the three header words and the payload; makeFrame lays
 * out the bytes for all of them. The byte order is written out by shifts, so it does not depend on
 * the machine.
 */
#include "proxywire.h"

#include <framework/core/programclockorigin.h>
#include <framework/stdext/uri.h>

#include <cstring>

namespace proxywire {

namespace {

void putU16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void putU32(uint8_t* out, uint32_t value)
{
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for(int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

BytesPtr makeFrame(const FrameHeader& header, const uint8_t* payload, size_t payloadSize)
{
    auto frame = std::make_shared<Bytes>(LengthSize + HeaderSize + payloadSize);
    uint8_t* out = frame->data();
    // The length counts the header and payload but not itself: a 4-byte payload gives 16 in a
    // frame of 18 bytes. A payload over 65523 bytes would not fit the field, so callers must stay
    // below that, as Session::send does.
    putU16(out, static_cast<uint16_t>(HeaderSize + payloadSize));
    putU32(out + 2, header.sessionId);
    putU32(out + 6, header.packetId);
    putU32(out + 10, header.thirdWord);
    // Open and close frames pass a null payload, which must not reach memcpy.
    if(payloadSize > 0)
        std::memcpy(out + LengthSize + HeaderSize, payload, payloadSize);
    return frame;
}

BytesPtr pingFrame(uint32_t clientInstance, uint32_t currentPing)
{
    uint8_t payload[4];
    putU32(payload, currentPing);
    return makeFrame({ControlSession, 0, clientInstance}, payload, sizeof(payload));
}

BytesPtr openSessionFrame(uint32_t sessionId, uint16_t port) { return makeFrame({sessionId, 0, port}, nullptr, 0); }

BytesPtr closeSessionFrame(uint32_t sessionId) { return makeFrame({sessionId, ClosePacketId, 0}, nullptr, 0); }

BytesPtr dataFrame(uint32_t sessionId, uint32_t packetId, uint32_t acknowledgement, const Bytes& message)
{
    return makeFrame({sessionId, packetId, acknowledgement}, message.data(), message.size());
}

uint16_t readU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

uint32_t readU32(const uint8_t* bytes)
{
    // Each byte is widened before its shift; as an int, a high byte of 0x80 or more would run into
    // the sign bit.
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

FrameHeader readHeader(const uint8_t* body) { return {readU32(body), readU32(body + 4), readU32(body + 8)}; }

uint32_t clientInstanceNumber()
{
    static const uint32_t instance = static_cast<uint32_t>(steadyClockNanos());
    return instance;
}

WebSocketAddress parseWebSocketAddress(const std::string& text, uint16_t proxyPort)
{
    WebSocketAddress address;
    const stdext::UrlPieces pieces = stdext::splitUrl(text, "/?");
    // Each failure returns a fresh address, so an invalid result never carries half-filled fields.
    if(!pieces.hasScheme || (pieces.schemeText != "ws" && pieces.schemeText != "wss"))
        return {};
    address.secure = pieces.schemeText == "wss";

    const std::string authority(pieces.authority);
    if(pieces.rest.empty())
        address.path = "/";
    else if(pieces.rest[0] == '?')
        address.path = "/" + std::string(pieces.rest);
    else
        address.path = pieces.rest;
    if(authority.empty())
        return {};

    if(authority[0] != '[') {
        const size_t colon = authority.find(':');
        // Exactly one colon separates host and port. With two or more, as in "::1", the whole text
        // is the host.
        if(colon != std::string::npos && authority.find(':', colon + 1) == std::string::npos) {
            address.host = authority.substr(0, colon);
            address.port = authority.substr(colon + 1);
        } else {
            address.host = authority;
        }
    } else {
        const size_t close = authority.find(']');
        if(close == std::string::npos)
            return {};
        // "[::1]:8080" gives host "::1" and port "8080".
        address.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if(!after.empty()) {
            // After the bracket only a colon with a port may follow, so "[::1]:" is refused,
            // whereas "host:" without brackets falls back to the default port.
            if(after.size() < 2 || after[0] != ':')
                return {};
            address.port = after.substr(1);
        }
    }
    if(address.host.empty())
        return {};
    if(address.port.empty())
        address.port = proxyPort != 0 ? std::to_string(proxyPort) : (address.secure ? "443" : "80");
    address.valid = true;
    return address;
}

} // namespace proxywire
