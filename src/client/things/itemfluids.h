#pragma once

#include <array>
#include <cstdint>

// The client's fluid picture index for each fluid number of servers that use
// the newer numbering (game feature 47); numbers above the table show 0.
inline constexpr std::array<uint8_t, 18> serverFluidToClientFluid = {
    0, 1, 7, 3, 3, 2, 4, 3, 5, 6, 7, 2, 5, 3, 5, 6, 3, 3,
};

inline int clientFluidIndex(int serverFluid)
{
    if(serverFluid < 0 || serverFluid >= static_cast<int>(serverFluidToClientFluid.size()))
        return 0;
    return serverFluidToClientFluid[static_cast<size_t>(serverFluid)];
}
