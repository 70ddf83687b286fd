#pragma once

#include <framework/net/xtea.h>

#include <cstdint>
#include <memory>
#include <string>

// Flags of a framed link, as both ends agree on them.
struct WireFlags
{
    bool checksum = false;
    bool sequenced = false;
    bool xtea = false;
    bool bigPackets = false;
    xtea::Key key{};
};

// What a server writes: frames whose compressed payloads continue one raw
// deflate stream, each ending at a sync flush without its 4-byte marker.
class ServerEncoder
{
public:
    explicit ServerEncoder(const WireFlags& flags);
    ~ServerEncoder();

    std::string frame(const std::string& payload, bool compressed = false);
    // The pieces, for frames that are wrong on purpose.
    std::string deflate(const std::string& payload);
    std::string encipher(const std::string& payload) const;
    std::string sizeField(uint32_t size) const;

private:
    struct Deflater;
    WireFlags m_flags;
    std::unique_ptr<Deflater> m_deflater;
};

std::string littleEndianBytes(uint64_t value, int width);
