// ENC3 data files from outside: decoding ends in plain bytes or false, and
// plain bytes it gives encode and decode back to themselves.
#include "support/fuzz_driver.h"

#include <framework/core/encryption.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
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
