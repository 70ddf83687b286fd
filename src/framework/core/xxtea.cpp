/*
 * Encrypts and decrypts byte buffers in place with XXTEA, under a 64-bit key value widened to four
 * words. The Crypt methods pass their cipher to onWords, which runs it over the whole buffer as
 * one block of little-endian words, so the host's byte order does not matter. Decryption needs the
 * same key value and length as encryption.
 */
#include "xxtea.h"
#include "crypt.h"

#include <cstring>
#include <vector>

#if !defined(VK_ENC3_KEY_WORD2) || !defined(VK_ENC3_KEY_WORD3)
#error "the build sets VK_ENC3_KEY_WORD2 and VK_ENC3_KEY_WORD3"
#endif

namespace {

constexpr uint32_t delta = 0x9E3779B9;

uint32_t mix(uint32_t y, uint32_t z, uint32_t sum, size_t p, uint32_t e, const XxteaKey& key)
{
    // Both p & 3 and e are below 4, so their XOR stays inside the four key words.
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

// Little-endian words of a byte buffer of any alignment, written back afterwards.
template<class Cipher>
void onWords(void* data, int32_t byteLength, uint64_t keyValue, Cipher cipher)
{
    if(!data || byteLength < 8)
        return;
    // Bytes past the last whole word stay as they are: 11 bytes give n = 2 and the last 3 are
    // untouched.
    const size_t n = size_t(byteLength) / 4;
    unsigned char* bytes = static_cast<unsigned char*>(data);
    std::vector<uint32_t> words(n);
    for(size_t i = 0; i < n; ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16
                   | uint32_t(bytes[4 * i + 3]) << 24;
    cipher(words.data(), n, dataFileKey(keyValue));
    for(size_t i = 0; i < n; ++i)
        for(size_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<unsigned char>(words[i] >> (8 * b));
}

} // namespace

void xxteaEncrypt(uint32_t* v, size_t n, const XxteaKey& key)
{
    if(n < 2)
        return;
    // Short blocks get more rounds: n = 2 gives 32, n = 52 gives 7 and anything longer 6.
    uint32_t rounds = uint32_t(6 + 52 / n);
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    do {
        sum += delta;
        const uint32_t e = (sum >> 2) & 3;
        size_t p = 0;
        for(; p < n - 1; ++p) {
            const uint32_t y = v[p + 1];
            z = v[p] += mix(y, z, sum, p, e, key);
        }
        const uint32_t y = v[0];
        // The loop left p at n - 1, which picks the key word for the last word; its neighbour
        // wraps round to v[0].
        z = v[n - 1] += mix(y, z, sum, p, e, key);
    } while(--rounds);
}

void xxteaDecrypt(uint32_t* v, size_t n, const XxteaKey& key)
{
    if(n < 2)
        return;
    uint32_t rounds = uint32_t(6 + 52 / n);
    // Starts from the sum encryption ended with, wrapping modulo 2^32 alike, and walks rounds and
    // words backwards.
    uint32_t sum = rounds * delta;
    uint32_t y = v[0];
    do {
        const uint32_t e = (sum >> 2) & 3;
        size_t p = n - 1;
        for(; p > 0; --p) {
            const uint32_t z = v[p - 1];
            y = v[p] -= mix(y, z, sum, p, e, key);
        }
        const uint32_t z = v[n - 1];
        y = v[0] -= mix(y, z, sum, p, e, key);
        sum -= delta;
    } while(--rounds);
}

XxteaKey dataFileKey(uint64_t keyValue)
{
    return {uint32_t(keyValue >> 32), uint32_t(keyValue), uint32_t(VK_ENC3_KEY_WORD2), uint32_t(VK_ENC3_KEY_WORD3)};
}

void Crypt::blockEncrypt(void* data, int32_t byteLength, uint64_t keyValue)
{
    onWords(data, byteLength, keyValue, xxteaEncrypt);
}

void Crypt::blockDecrypt(void* data, int32_t byteLength, uint64_t keyValue)
{
    onWords(data, byteLength, keyValue, xxteaDecrypt);
}
