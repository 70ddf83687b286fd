#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// XTEA (32 cycles) in place over whole 8-byte blocks, each two little-endian
// words with the first as v0; a trailing partial block is left as it is.
namespace xtea {
using Key = std::array<uint32_t, 4>;
void encipher(uint8_t* data, size_t size, const Key& key);
void decipher(uint8_t* data, size_t size, const Key& key);
} // namespace xtea
