/*
 * Encrypts and decrypts buffers with XTEA, each block on its own; decipher() undoes the steps of
 * encipher() in reverse order.
 */
#include "xtea.h"

namespace {

constexpr uint32_t delta = 0x9E3779B9;
constexpr int cycles = 32;

uint32_t loadWord(const uint8_t* p)
{
    // Built byte by byte, so neither alignment nor the machine's byte order matters: 01 02 03 04
    // gives 0x04030201.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void storeWord(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

namespace xtea {

void encipher(uint8_t* data, size_t size, const Key& key)
{
    // A size of 20 covers the blocks at 0 and 8 and leaves the last 4 bytes alone.
    for(size_t at = 0; at + 8 <= size; at += 8) {
        uint32_t v0 = loadWord(data + at), v1 = loadWord(data + at + 4);
        uint32_t sum = 0;
        for(int i = 0; i < cycles; ++i) {
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
            sum += delta;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        }
        storeWord(data + at, v0);
        storeWord(data + at + 4, v1);
    }
}

void decipher(uint8_t* data, size_t size, const Key& key)
{
    for(size_t at = 0; at + 8 <= size; at += 8) {
        uint32_t v0 = loadWord(data + at), v1 = loadWord(data + at + 4);
        // The value encipher() ends with, wrapped to 32 bits: 0xC6EF3720. It counts back down to
        // zero.
        uint32_t sum = delta * cycles;
        for(int i = 0; i < cycles; ++i) {
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
            sum -= delta;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        }
        storeWord(data + at, v0);
        storeWord(data + at + 4, v1);
    }
}

} // namespace xtea
