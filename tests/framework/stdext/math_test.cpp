/*
 * Checks the numeric helpers at the points where they are easiest to get wrong: block boundaries,
 * halves, interval ends and values outside int. The checksum is compared with zlib's own result,
 * and the other helpers with fixed values or bounds.
 */
#include "framework/stdext/math.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <random>
#include <vector>

namespace {

TEST(StdextMath, Adler32MatchesZlib)
{
    // No data gives the checksum's starting value, 1, and the null pointer must not be read.
    EXPECT_EQ(stdext::adler32(nullptr, 0), 1u);
    EXPECT_EQ(stdext::adler32("Wikipedia", 9), 0x11E60398u);
    // The fixed seed gives the same bytes on each run.
    std::mt19937 random(7);
    // zlib reduces its sums after blocks of 5552 bytes, so the sizes below fall just before, on
    // and after that boundary, and on two full blocks at 11104.
    std::vector<uint8_t> data(3 * 5552 + 1234);
    for(uint8_t& byte : data)
        byte = static_cast<uint8_t>(random());
    // All 0xff bytes drive the sums to their largest before each reduction.
    std::vector<uint8_t> ones(100000, 0xFF);
    for(const auto* buffer : {&data, &ones})
        for(size_t size : {size_t(1), size_t(5551), size_t(5552), size_t(5553), size_t(11104), buffer->size()})
            EXPECT_EQ(stdext::adler32(buffer->data(), size), ::adler32(1, buffer->data(), static_cast<uInt>(size))) << size;
}

TEST(StdextMath, RoundHalvesAwayFromZero)
{
    // Rounding halves to even would give 2 and -2 here.
    EXPECT_EQ(stdext::round(2.5), 3);
    EXPECT_EQ(stdext::round(-2.5), -3);
    EXPECT_EQ(stdext::round(-0.5), -1);
    EXPECT_EQ(stdext::round(0.49), 0);
    EXPECT_EQ(stdext::round(-1.4), -1);
}

TEST(StdextMath, RandomRangeStaysInsideBounds)
{
    bool seen[7] = {};
    for(int i = 0; i < 2000; ++i) {
        int v = stdext::random_range(-3, 3);
        // The bounds must hold before `v + 3` is used as an index into the seven entries.
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        seen[v + 3] = true;
    }
    for(bool s : seen)
        EXPECT_TRUE(s);
    EXPECT_EQ(stdext::random_range(5, 5), 5);
    // This interval has 2^32 values, more than an int can count, so the call only has to return.
    int wide = stdext::random_range(INT32_MIN, INT32_MAX);
    (void)wide;
    // Reversed bounds still give a value between them.
    int swapped = stdext::random_range(10, 1);
    EXPECT_GE(swapped, 1);
    EXPECT_LE(swapped, 10);
}

TEST(StdextMath, SaturatingIntTruncatesInsideAndClampsOutside)
{
    // Truncation goes toward zero, so 2147483646.5 stays below the limit. Values beyond either
    // end, infinity included, stop at that end, and NaN becomes 0.
    const std::pair<double, int> cases[] = {
        {2.9, 2},           {-2.9, -2},         {2147483646.5, 2147483646}, {2147483647.0, INT32_MAX},
        {1e30, INT32_MAX},  {-1e30, INT32_MIN}, {-2147483648.9, INT32_MIN}, {std::numeric_limits<double>::infinity(), INT32_MAX},
        {std::nan(""), 0},
    };
    for(const auto& [value, expected] : cases)
        EXPECT_EQ(stdext::saturating_int(value), expected) << value;
}

} // namespace
