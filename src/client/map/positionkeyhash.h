#pragma once

#include <client/things/position.h>

#include <cstddef>
#include <cstdint>

// The hash of positions in the house and spawn tables: ((x * 8192 + y) * 16 + z)
// in wrapping 32-bit arithmetic.
struct PositionKeyHash
{
    size_t operator()(const Position& position) const noexcept
    {
        const uint32_t x = static_cast<uint32_t>(position.x);
        const uint32_t y = static_cast<uint32_t>(position.y);
        const uint32_t z = static_cast<uint32_t>(static_cast<int32_t>(position.z));
        return (x * 8192u + y) * 16u + z;
    }
};
