// Arbitrary server bytes through the receive path: size field, check word,
// checksum, XTEA and the one inflate stream of a protocol.
#include "support/fuzz_driver.h"

#include "../wireencoder.h"

#include <framework/net/protocol.h>

namespace {

// Bits of the first input byte, free to combine: 5 turns on checksums and XTEA.
constexpr int Checksum = 1, Sequenced = 2, Xtea = 4, BigPackets = 8, ForcedInflate = 16;
const xtea::Key fuzzKey = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};

// Runs the receive steps of Protocol directly on bytes in memory. feed moves the caller's pointer
// and size along, and onError reports a refusal back to it through failed.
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
        // Cleared before the size field is read, so an error from either receive step counts
        // against this frame.
        failed = false;
        const int64_t body = receiveSizeField(data, width);
        data += width;
        size -= width;
        // Checked before receiveBody, which would otherwise be told to read past the input's end.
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
        // Takes the message apart as strings until nothing is left, so the length fields inside it
        // come from the fuzzed bytes too.
        while(!message->eof())
            message->getString();
    }
    void onError(const NetError&) override { failed = true; }

private:
    bool failed = false;
};

} // namespace

VK_FUZZ_TARGET(data, size)
{
    if(size < 1)
        return 0;
    const uint8_t flags = data[0];
    // Must follow the same flag as enableBigPackets, or feed would step over a size field of the
    // wrong width.
    const uint32_t width = flags & BigPackets ? 4 : 2;
    ++data;
    --size;
    const auto protocol = stdext::make_shared_object<FuzzProtocol>(flags);
    // One protocol takes all frames, so its state carries over between them. The loop ends because
    // each accepted frame uses up at least the size field.
    while(size > 0 && protocol->feed(data, size, width)) {}
    return 0;
}

VK_FUZZ_SEEDS
{
    const std::string text = std::string("\x05\x00hello", 7);
    vkfuzz::Seeds seeds;
    for(int flags : {0, Checksum, Sequenced, Xtea, Xtea | Checksum, Xtea | BigPackets | Sequenced, BigPackets, Checksum | ForcedInflate}) {
        // The encoder gets the same flags and key as the protocol will, so the seeds start out as
        // well-formed traffic.
        ServerEncoder encoder(WireFlags{(flags & Checksum) != 0, (flags & Sequenced) != 0, (flags & Xtea) != 0, (flags & BigPackets) != 0, fuzzKey});
        const bool compress = (flags & (Checksum | Sequenced)) != 0;
        const bool forced = (flags & ForcedInflate) != 0;
        // The first frame is compressed just when forced, so the checksum and sequenced seeds go
        // from a plain frame to compressed ones on one stream.
        seeds.push_back(std::string(1, static_cast<char>(flags)) + encoder.frame(text, forced) +
                        encoder.frame(text + text, compress || forced) + encoder.frame(text + text + text, compress || forced));
    }
    return seeds;
}
