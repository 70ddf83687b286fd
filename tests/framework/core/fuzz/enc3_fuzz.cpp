// ENC3 data files from outside: decoding ends in plain bytes or false, and
// plain bytes it gives encode and decode back to themselves.
#include "support/fuzz_driver.h"

#include <framework/core/crypt.h>
#include <framework/core/encryption.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace {

uint32_t u32At(const uint8_t* bytes) { return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24; }

// The bytes an ENC3 buffer's payload really inflates to (at most the size its
// header declares, and one more), counted through a small window.
uint64_t inflatedSize(const uint8_t* data, size_t size)
{
    if(size < 24 || std::string_view(reinterpret_cast<const char*>(data), 4) != "ENC3")
        return 0;
    std::string payload(reinterpret_cast<const char*>(data) + 24, size - 24);
    Crypt::blockDecrypt(payload.data(), int32_t(std::min<size_t>(payload.size(), INT32_MAX)),
                        uint64_t(u32At(data + 8)) << 32 | u32At(data + 4));
    const uint64_t declared = u32At(data + 16);
    z_stream zs{};
    if(inflateInit(&zs) != Z_OK)
        return 0;
    zs.next_in = reinterpret_cast<Bytef*>(payload.data());
    zs.avail_in = uInt(payload.size());
    char window[65536];
    int result = Z_OK;
    while(result == Z_OK && zs.total_out <= declared) {
        zs.next_out = reinterpret_cast<Bytef*>(window);
        zs.avail_out = sizeof window;
        result = inflate(&zs, Z_NO_FLUSH);
    }
    const uint64_t produced = zs.total_out;
    inflateEnd(&zs);
    return std::min(produced, declared + 1);
}

} // namespace

// Inputs up to 1 MiB reach payloads whose header declares 1032 times their
// size; a decode holds the buffer, the deciphered payload and the plain bytes.
VK_FUZZ_OPTIONS(.perInflatedByte = 4, .maxLen = 1 << 20);

VK_FUZZ_TARGET(data, size)
{
    vkfuzz::inflatedTo(inflatedSize(data, size));
    std::string buffer(reinterpret_cast<const char*>(data), size);
    std::atomic<uint32_t> mask{0};
    if(!DataEncryption::decryptBuffer(buffer, mask) || size < 5)
        return 0;
    std::string again = buffer;
    if(!DataEncryption::encryptBuffer(again, mask))
        return 0; // plain bytes that start with "ENC3" stay as they are
    std::atomic<uint32_t> sameMask{mask.load()};
    if(!DataEncryption::decryptBuffer(again, sameMask) || again != buffer)
        std::abort();
    return 0;
}

VK_FUZZ_SEEDS
{
    vkfuzz::Seeds seeds;
    for(const auto& [plain, mask] : {std::pair<std::string, uint32_t>{"print('hello')\n", 0},
                                      {std::string(3000, 'x') + "tail", 0x1234abcd}, {"", 0}, {"abcdefg", 7}}) {
        std::string buffer = plain;
        DataEncryption::encryptBuffer(buffer, mask);
        seeds.push_back(buffer);
    }
    seeds.push_back(std::string("ENC3\0\0\0\0\0\0\0\0\xff\xff\xff\xff\x10\0\0\0\0\0\0\0", 24));
    return seeds;
}
