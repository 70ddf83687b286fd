#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using XxteaKey = std::array<uint32_t, 4>;

// Corrected Block TEA over n words in place; nothing happens when n < 2.
void xxteaEncrypt(uint32_t* words, size_t n, const XxteaKey& key);
void xxteaDecrypt(uint32_t* words, size_t n, const XxteaKey& key);

// The key of the ENC3 data files for one file's 64-bit key value: its high
// half, its low half and the two words chosen when the program was built.
XxteaKey dataFileKey(uint64_t keyValue);
