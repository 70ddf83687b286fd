#pragma once

#include <cstddef>
#include <cstdint>

namespace stdext {

// Adler-32 (RFC 1950) of size bytes, starting from 1.
uint32_t adler32(const void* data, size_t size);

// min + (r mod (max - min + 1)) with r uniform in 0..2147483647, from one
// Mersenne Twister for the whole program (safe from any thread).
int32_t random_range(int32_t min, int32_t max);

// Nearest whole number, halves away from zero.
double round(double x);

// The whole part of x (towards zero), limited to the int range; NaN gives 0.
int saturating_int(double x);

} // namespace stdext
