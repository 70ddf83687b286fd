/*
 * Builds the bytes a server would send. A payload is optionally deflated, then optionally
 * enciphered, then given a 4-byte prefix if the link uses one, and finally a size field. The
 * deflate state lives as long as the encoder, so compressed frames must be decoded in the order
 * they were made.
 */
#include "wireencoder.h"

#include <zlib.h>

struct ServerEncoder::Deflater
{
    // Negative window bits select raw deflate, without zlib header or trailer.
    Deflater() { deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~Deflater() { deflateEnd(&z); }
    z_stream z{};
};

ServerEncoder::ServerEncoder(const WireFlags& flags) : m_flags(flags), m_deflater(std::make_unique<Deflater>()) {}

ServerEncoder::~ServerEncoder() = default;

std::string littleEndianBytes(uint64_t value, int width)
{
    std::string bytes;
    for(int i = 0; i < width; ++i)
        bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

std::string ServerEncoder::sizeField(uint32_t size) const { return littleEndianBytes(size, m_flags.bigPackets ? 4 : 2); }

std::string ServerEncoder::deflate(const std::string& payload)
{
    z_stream& z = m_deflater->z;
    std::string out(deflateBound(&z, static_cast<uLong>(payload.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    z.avail_in = static_cast<uInt>(payload.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    ::deflate(&z, Z_SYNC_FLUSH);
    // avail_out is the unused space; the further 4 bytes are the sync flush marker 00 00 FF FF.
    out.resize(out.size() - z.avail_out - 4);
    return out;
}

std::string ServerEncoder::encipher(const std::string& payload) const
{
    std::string block = sizeField(static_cast<uint32_t>(payload.size())) + payload;
    // Pads to XTEA's 8-byte blocks: a 10-byte payload with a 2-byte size makes 12, padded to 16.
    block.resize((block.size() + 7) / 8 * 8, '\0');
    xtea::encipher(reinterpret_cast<uint8_t*>(block.data()), block.size(), m_flags.key);
    return block;
}

std::string ServerEncoder::frame(const std::string& payload, bool compressed)
{
    std::string body = compressed ? deflate(payload) : payload;
    if(m_flags.xtea)
        body = encipher(body);
    // Sequencing takes precedence over the checksum, which covers the body as enciphered.
    if(m_flags.sequenced)
        body = littleEndianBytes(compressed ? 0xC0000000u : 0x00000007u, 4) + body;
    else if(m_flags.checksum)
        body = littleEndianBytes(compressed ? 0 : adler32(1, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())), 4) + body;
    return sizeField(static_cast<uint32_t>(body.size())) + body;
}
