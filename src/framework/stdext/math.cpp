/*
 * Independent numeric helpers: a checksum, random integers, rounding and a limited conversion to
 * int. Only the random generator keeps state between calls, and a mutex guards it.
 */
#include "math.h"

#include <climits>
#include <cmath>
#include <mutex>
#include <random>
#include <utility>

namespace stdext {

uint32_t adler32(const void* data, size_t size)
{
    constexpr uint32_t modulus = 65521;
    // The largest block after which the sums still fit in 32 bits.
    constexpr size_t blockSize = 5552;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t a = 1, b = 0;
    // The remainder is taken once per block instead of per byte. The single byte 97 gives a = 98
    // and b = 98, so the result is 0x00620062; no bytes give 1.
    while(size > 0) {
        size_t block = size < blockSize ? size : blockSize;
        size -= block;
        const uint8_t* end = bytes + block;
        while(bytes + 8 <= end) {
            a += bytes[0]; b += a;
            a += bytes[1]; b += a;
            a += bytes[2]; b += a;
            a += bytes[3]; b += a;
            a += bytes[4]; b += a;
            a += bytes[5]; b += a;
            a += bytes[6]; b += a;
            a += bytes[7]; b += a;
            bytes += 8;
        }
        while(bytes < end) {
            a += *bytes++;
            b += a;
        }
        a %= modulus;
        b %= modulus;
    }
    return (b << 16) | a;
}

int32_t random_range(int32_t min, int32_t max)
{
    static std::mutex mutex;
    static std::mt19937 engine{std::random_device{}()};
    static std::uniform_int_distribution<int32_t> distribution(0, 2147483647);
    if(max < min)
        std::swap(min, max);
    int64_t r;
    {
        std::lock_guard lock(mutex);
        r = distribution(engine);
    }
    // Computed in 64 bits because the full int32_t range has 2^32 values. With min 3, max 5 and r
    // = 7, span is 3 and the result is 4.
    int64_t span = int64_t(max) - int64_t(min) + 1;
    return static_cast<int32_t>(int64_t(min) + r % span);
}

double round(double x) { return std::round(x); }

int saturating_int(double x)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if(std::isnan(x))
        return 0;
    if(x <= double(INT_MIN))
        return INT_MIN;
    if(x >= double(INT_MAX))
        return INT_MAX;
    return int(x);
}

} // namespace stdext
