// Arbitrary server bytes through the receive path: size field, check word,
// checksum, XTEA and the one inflate stream of a protocol.
#include "support/fuzz_driver.h"

#include <framework/net/protocol.h>
#include <framework/net/xtea.h>
#include <framework/stdext/math.h>

#include <zlib.h>

#include <cstring>

namespace {

constexpr int Checksum = 1, Sequenced = 2, Xtea = 4, BigPackets = 8, ForcedInflate = 16;
const xtea::Key fuzzKey = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};

class FuzzProtocol : public Protocol
{
public:
    explicit FuzzProtocol(uint8_t flags)
    {
        if(flags & Checksum) enableChecksum();
        if(flags & Sequenced) enableSequencedPackets();
        if(flags & Xtea) enableXteaEncryption();
        if(flags & BigPackets) enableBigPackets();
        if(flags & ForcedInflate) enableForcedDecompression();
        setXteaKey(fuzzKey[0], fuzzKey[1], fuzzKey[2], fuzzKey[3]);
    }

    // Feeds the frames one after the other; false once one is refused.
    bool feed(const uint8_t*& data, size_t& size, uint32_t width)
    {
        if(size < width)
            return false;
        beginReceive();
        failed = false;
        const int64_t body = receiveSizeField(data, width);
        data += width;
        size -= width;
        if(body < 0 || uint64_t(body) > size)
            return false;
        receiveBody(data, static_cast<uint32_t>(body));
        data += body;
        size -= static_cast<size_t>(body);
        return !failed;
    }

protected:
    void onRecv(const InputMessagePtr& message) override
    {
        while(!message->eof())
            message->getString();
    }
    void onError(const NetError&) override { failed = true; }

private:
    bool failed = false;
};

std::string le(uint32_t value, uint32_t width)
{
    std::string bytes;
    for(uint32_t i = 0; i < width; ++i)
        bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

std::string deflateRaw(const std::string& data)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(data.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out - 4);
    deflateEnd(&z);
    return out;
}

std::string frame(uint8_t flags, std::string payload, bool compressed)
{
    const uint32_t width = flags & BigPackets ? 4 : 2;
    if(compressed)
        payload = deflateRaw(payload);
    if(flags & Xtea) {
        payload = le(static_cast<uint32_t>(payload.size()), width) + payload;
        payload.resize((payload.size() + 7) / 8 * 8, '\0');
        xtea::encipher(reinterpret_cast<uint8_t*>(payload.data()), payload.size(), fuzzKey);
    }
    if(flags & Sequenced)
        payload = le(compressed ? 0xC0000000 : 0, 4) + payload;
    else if(flags & Checksum)
        payload = le(compressed ? 0 : stdext::adler32(payload.data(), payload.size()), 4) + payload;
    return le(static_cast<uint32_t>(payload.size()), width) + payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if(size < 1)
        return 0;
    const uint8_t flags = data[0];
    const uint32_t width = flags & BigPackets ? 4 : 2;
    ++data;
    --size;
    const auto protocol = stdext::make_shared_object<FuzzProtocol>(flags);
    while(size > 0 && protocol->feed(data, size, width)) {}
    return 0;
}

VK_FUZZ_SEEDS
{
    const std::string text = std::string("\x05\x00hello", 7);
    vkfuzz::Seeds seeds;
    for(int flags : {0, Checksum, Sequenced, Xtea, Xtea | Checksum, Xtea | BigPackets | Sequenced, BigPackets})
        seeds.push_back(std::string(1, static_cast<char>(flags)) + frame(static_cast<uint8_t>(flags), text, false) + frame(flags, text + text, false));
    for(int flags : {Checksum, Sequenced, Checksum | Xtea, Sequenced | Xtea | BigPackets})
        seeds.push_back(std::string(1, static_cast<char>(flags)) + frame(static_cast<uint8_t>(flags), text, true));
    return seeds;
}
